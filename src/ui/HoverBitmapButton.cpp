/*
 * Draws a push button from up to five resource pixmaps, one per state, and lights it while the
 * mouse is over it. Hover is set from mouse moves and cleared on leave, focus loss, disabling or a
 * blocking modal window; each change calls update. paintEvent runs DrawItem, which reads Pressed,
 * Focused and Disabled from the widget and then paints the background, the optional frame, the
 * picture and the caption in that order. SetBitmaps has to be called before any picture shows, and
 * Attach copies the default flag once.
 */
#include "ui/HoverBitmapButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// One grey for every background state, so by default hovering changes only the frame and the
// picture.
const QColor ButtonGrey(198, 198, 198);
const QColor DisabledText(150, 150, 150);
}  // namespace

HoverBitmapButton::HoverBitmapButton(QWidget* parent) : HoverBitmapButton(QString(), parent) {}

HoverBitmapButton::HoverBitmapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Without tracking, mouseMoveEvent would arrive only while a mouse button is held.
    setMouseTracking(true);
    // Keeps the button from becoming default just by taking focus, so isDefault reflects only an
    // explicit setDefault.
    setAutoDefault(false);
    ResetColours(false);
}

// For example, id 242 gives ":/bitmaps/242.png".
QString HoverBitmapButton::PicturePath(int id) { return QString(":/bitmaps/%1.png").arg(id); }

void HoverBitmapButton::FreePictures() {
    for (Picture& p : Pictures) p = Picture{};
}

int HoverBitmapButton::SetBitmaps(int normal, int hovered, int disabled, int defaultId, int drawBorder,
                                  int offsetWhenPressed) {
    DrawBorder = drawBorder;
    OffsetWhenPressed = offsetWhenPressed;
    FreePictures();
    // Order follows the Slot enum. The pressed slot is always 0 here, so a pressed button falls
    // back to the normal picture.
    const int ids[5] = {normal, 0, hovered, disabled, defaultId};
    for (int slot = 0; slot < 5; ++slot) {
        if (ids[slot] == 0) continue;
        QPixmap pixmap(PicturePath(ids[slot]));
        // One unreadable picture also drops those loaded before it. DrawBorder and
        // OffsetWhenPressed keep their new values.
        if (pixmap.isNull()) {
            FreePictures();
            return 1;
        }
        Pictures[slot] = Picture{pixmap, pixmap.width(), pixmap.height()};
    }
    update();
    return 0;
}

// Read once, at call time. A later setDefault is not seen until Attach runs again.
void HoverBitmapButton::Attach() { IsDefault = isDefault() ? 1 : 0; }

void HoverBitmapButton::ResetColours(bool repaint) {
    BackIn = ButtonGrey;
    TextIn = palette().color(QPalette::ButtonText);
    BackOut = ButtonGrey;
    BackFocus = ButtonGrey;
    if (repaint) update();
}

void HoverBitmapButton::ClearHover() {
    if (!Hover) return;
    Hover = 0;
    update();
}

void HoverBitmapButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // A drag that began elsewhere with the left button held does not light the button.
    if ((event->buttons() & Qt::LeftButton) && !Hover) return;
    // widgetAt returns the topmost widget at the point, so a child or window covering the button
    // keeps Hover off.
    QWidget* under = QApplication::widgetAt(event->globalPosition().toPoint());
    if (under != this || Hover) return;
    Hover = 1;
    update();
    // The leave notification comes by itself as leaveEvent.
}

void HoverBitmapButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    ClearHover();
}

void HoverBitmapButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    ClearHover();
}

void HoverBitmapButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Only disabling clears the hover. Enabling leaves it for the next mouse move.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) ClearHover();
}

bool HoverBitmapButton::event(QEvent* event) {
    const bool handled = QPushButton::event(event);
    // A modal window taking over the mouse is this toolkit's cancel mode.
    if (event->type() == QEvent::WindowBlocked) ClearHover();
    return handled;
}

int HoverBitmapButton::PictureSlot() const {
    // Priority runs disabled, pressed, hovered, default, normal.
    int slot = Disabled ? SlotDisabled : Pressed ? SlotPressed : Hover ? SlotHovered : IsDefault ? SlotDefault : SlotNormal;
    // For example, a hovered button whose hovered id was 0 finds slot 2 empty and draws slot 0.
    if (Pictures[slot].bitmap.isNull()) slot = SlotNormal;
    return slot;
}

void HoverBitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter);
}

void HoverBitmapButton::DrawItem(QPainter& painter) {
    // Refreshed on every paint; Hover is kept by the event handlers instead.
    Pressed = isDown() ? 1 : 0;
    Focused = hasFocus() ? 1 : 0;
    Disabled = isEnabled() ? 0 : 1;
    const QRect r = rect();
    painter.setBackgroundMode(Qt::TransparentMode);
    DrawBackground(painter, r);
    if (DrawBorder && (Pressed || Hover)) DrawFrame(painter, r);
    // With no normal picture nothing is drawn, even when other slots are loaded.
    if (!Pictures[SlotNormal].bitmap.isNull()) DrawPicture(painter, r);
    if (!text().isEmpty()) DrawCaption(painter, r);
}

void HoverBitmapButton::DrawBackground(QPainter& painter, const QRect& rect) {
    const QColor& back = (Hover || Pressed) ? BackIn : Focused ? BackFocus : BackOut;
    painter.fillRect(rect, back);
}

void HoverBitmapButton::DrawFrame(QPainter& painter, const QRect& rect) {
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor& topLeft = Pressed ? shadow : light;
    const QColor& bottomRight = Pressed ? light : shadow;
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    painter.setPen(topLeft);
    // The top and left lines stop one pixel short, so the bottom-right colour owns both far
    // corners.
    painter.drawLine(l, t, r - 1, t);
    painter.drawLine(l, t, l, b - 1);
    painter.setPen(bottomRight);
    painter.drawLine(l, b, r, b);
    painter.drawLine(r, t, r, b);
}

void HoverBitmapButton::DrawPicture(QPainter& painter, const QRect& rect) {
    const Picture& picture = Pictures[PictureSlot()];
    // Integer halves truncate toward zero, so a picture larger than the
    // button is clipped on both sides.
    int left = rect.left() + (rect.width() - picture.width) / 2;
    int top = rect.top() + (rect.height() - picture.height) / 2;
    // A pressed picture moves one pixel right and down, for example from (10, 4) to (11, 5).
    if (Pressed && OffsetWhenPressed) {
        ++left;
        ++top;
    }
    painter.drawPixmap(left, top, picture.bitmap);
}

void HoverBitmapButton::DrawCaption(QPainter& painter, const QRect& rect) {
    QRect textRect = rect;
    if (Pressed) textRect.translate(1, 1);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    // Measures the wrapped text, then centres its box in the (possibly shifted) button rectangle.
    QRect measured = painter.fontMetrics().boundingRect(textRect, flags, text());
    measured.moveCenter(textRect.center());
    const QColor colour = Disabled ? DisabledText : Pressed ? TextIn : QColor(Qt::black);
    painter.setPen(colour);
    painter.drawText(measured, flags, text());
}
