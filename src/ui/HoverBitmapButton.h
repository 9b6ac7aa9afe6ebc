#pragma once
// A push button drawn from pictures that lights up while the mouse is over
// it. Five picture slots: normal, pressed, hovered, disabled and default; an
// empty slot falls back to the normal picture.

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class HoverBitmapButton : public QPushButton {
    Q_OBJECT
public:
    enum Slot { SlotNormal = 0, SlotPressed = 1, SlotHovered = 2, SlotDisabled = 3, SlotDefault = 4 };

    struct Picture {
        QPixmap bitmap;
        int width = 0;
        int height = 0;
    };

    explicit HoverBitmapButton(QWidget* parent = nullptr);
    explicit HoverBitmapButton(const QString& text, QWidget* parent = nullptr);

    // Picture resource ids, 0 meaning none (the normal one is required).
    // 0 on success; 1 when a picture could not be read, leaving none at all.
    int SetBitmaps(int normal, int hovered, int disabled, int defaultId, int drawBorder,
                   int offsetWhenPressed);
    // Binds the button to its dialog control: a default push button draws
    // the default picture at rest.
    void Attach();
    void ResetColours(bool repaint);
    void ClearHover();

    // Where the picture of a resource id is read from.
    static QString PicturePath(int id);

    int Hover = 0;
    int Pressed = 0;
    int Focused = 0;
    int Disabled = 0;
    int IsDefault = 0;
    int DrawBorder = 1;
    int OffsetWhenPressed = 1;
    QColor BackIn;
    QColor TextIn;
    QColor BackOut;
    QColor BackFocus;
    Picture Pictures[5];

    // The slot DrawPicture uses for the current state.
    int PictureSlot() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    virtual void DrawItem(QPainter& painter);
    virtual void DrawCaption(QPainter& painter, const QRect& rect);
    virtual void DrawPicture(QPainter& painter, const QRect& rect);
    virtual void DrawBackground(QPainter& painter, const QRect& rect);
    virtual void DrawFrame(QPainter& painter, const QRect& rect);

private:
    void FreePictures();
};
