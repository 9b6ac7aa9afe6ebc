/*
 * Paints an etched frame whose top line runs through the title's middle. It takes no mouse events
 * or focus, so the sibling controls it frames receive them.
 */
#include "ui/GroupBox.h"

#include <QPainter>

#include <algorithm>

GroupBox::GroupBox(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    const QRect frame(0, top, width() - 1, height() - top - 1);
    // Etched: a shadow line with a light line one pixel below and right.
    p.setPen(palette().color(QPalette::Light));
    // The light rectangle is drawn one pixel down and right, and the dark one over it, which
    // leaves the etched look.
    p.drawRect(frame.translated(1, 1).adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    if (title_.isEmpty()) return;
    const int textWidth = fm.horizontalAdvance(title_);
    // The title starts 8 pixels in, and its width is capped at width() - 16 so it never reaches
    // the right corner.
    const QRect textRect(8, 0, std::min(textWidth + 4, width() - 16), fm.height());
    // The fill erases the frame line behind the title.
    p.fillRect(textRect, palette().color(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
}
