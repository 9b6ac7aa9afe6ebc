#pragma once
// A text label whose text and background colours can be chosen. The
// background colour is fixed when the label is made.

#include <QColor>
#include <QLabel>

class ColorLabel : public QLabel {
    Q_OBJECT
public:
    explicit ColorLabel(QWidget* parent = nullptr, const QColor& backColour = QColor(198, 198, 198));

    void SetTextColour(const QColor& colour);
    QColor TextColour() const { return textColour_; }
    QColor BackColour() const { return backColour_; }

private:
    void ApplyColours();

    QColor textColour_ = Qt::black;
    const QColor backColour_;
};
