#include "ui/ColorLabel.h"

ColorLabel::ColorLabel(QWidget* parent, const QColor& backColour) : QLabel(parent), backColour_(backColour) {
    setAutoFillBackground(true);
    ApplyColours();
}

void ColorLabel::SetTextColour(const QColor& colour) {
    textColour_ = colour;
    ApplyColours();
    repaint();
}

// The palette is how the label answers the toolkit's request for its
// drawing colours.
void ColorLabel::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backColour_);
    pal.setColor(QPalette::WindowText, textColour_);
    setPalette(pal);
}
