// The progress panel, the hover bitmap button, the colour label and the
// dialog-unit conversion on their own.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

#include "run/RunContext.h"
#include "ui/ColorLabel.h"
#include "ui/DialogUnits.h"
#include "ui/HoverBitmapButton.h"
#include "ui/KinloomPCDlg.h"
#include "ui/ProgressPanel.h"

namespace {

// Sends a mouse move at pos (button coordinates) with the given buttons held.
void MoveMouse(QWidget* w, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

QImage Render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ApplyDialogLook(); }
    void percentText_data();
    void percentText();
    void elapsedText();
    void panelRangeStepAndWrap();
    void panelRefreshReadsTheCountersOnlyWhileRunning();
    void panelStageColours();
    void buttonPictureSlots();
    void buttonHoverTracking();
    void buttonDrawsCentredClippedPictureAndFrame();
    void buttonMissingPictureLeavesNone();
    void colourLabel();
    void dialogUnits();
};

void ControlsTest::percentText_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << 10 << "0%";
    QTest::newRow("truncates") << 1 << 3 << "33%";
    QTest::newRow("full") << 10 << 10 << "100%";
    QTest::newRow("beyond wraps") << 11 << 10 << "10%";
    QTest::newRow("double") << 20 << 10 << "0%";
    QTest::newRow("large range") << 40000000 << 40000000 << "100%";
}

void ControlsTest::percentText() {
    QFETCH(int, position);
    QFETCH(int, high);
    QFETCH(QString, text);
    QCOMPARE(PercentText(position, 0, high), text);
}

void ControlsTest::elapsedText() {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3600, "00:00"}, {3725, "02:05"}};
    for (const auto& [seconds, text] : cases) QCOMPARE(ElapsedText(seconds), QString(text));
}

void ControlsTest::panelRangeStepAndWrap() {
    QWidget parent;
    parent.resize(700, 400);
    ProgressPanel panel(&parent);
    QCOMPARE(panel.pos(), QPoint(267, 0));
    QCOMPARE(panel.PercentLabel()->text(), QString("%"));

    // A range of 0 steps behaves as 1: one step fills the bar.
    panel.SetProgressRange(0);
    QCOMPARE(panel.RangeHigh, 1);
    QCOMPARE(panel.PercentLabel()->text(), QString("%"));   // not touched by the range
    panel.StepProgressBar();
    QCOMPARE(panel.PercentLabel()->text(), QString("100%"));
    QCOMPARE(panel.Bar()->value(), 1);

    panel.SetProgressRange(10);
    QCOMPARE(panel.Bar()->value(), 0);
    for (int i = 0; i < 10; ++i) panel.StepProgressBar();
    QCOMPARE(panel.PercentLabel()->text(), QString("100%"));
    QCOMPARE(panel.Position(), 10);
    // Stepped beyond its range the bar starts over; the text shows 110 % as 10 %.
    panel.StepProgressBar();
    QCOMPARE(panel.Position(), 0);
    QCOMPARE(panel.PercentLabel()->text(), QString("10%"));
}

void ControlsTest::panelRefreshReadsTheCountersOnlyWhileRunning() {
    QWidget parent;
    ProgressPanel panel(&parent);
    Counters = RunCounters{};
    Counters.TotalLines = 4000000000u;   // shown unsigned
    Counters.LinesRead = 12;
    Counters.Warnings = 3;
    Counters.Names = 4;
    Counters.Individuals = 5;
    Counters.Events = 6;
    Counters.Families = 7;
    Counters.Sources = 8;
    Counters.Repositories = 9;
    panel.PrepareForRun();
    QVERIFY(panel.Refreshing());
    QTRY_COMPARE_WITH_TIMEOUT(panel.Value(1035)->text(), QString("12"), 2000);
    const std::pair<int, const char*> shown[] = {{1025, "4000000000"}, {1036, "3"}, {1037, "4"}, {1038, "5"},
                                                 {1039, "6"},          {1040, "7"}, {1041, "8"}, {1042, "9"}};
    for (const auto& [id, text] : shown) QCOMPARE(panel.Value(id)->text(), QString(text));
    QVERIFY(QRegularExpression("^00:0[0-9]$").match(panel.ElapsedLabel()->text()).hasMatch());

    // After the timer stops, later values are not shown.
    panel.StopRefresh();
    Counters.LinesRead = 99;
    QTest::qWait(3 * ProgressPanel::TimerPeriodMs);
    QCOMPARE(panel.Value(1035)->text(), QString("12"));
    Counters = RunCounters{};
}

void ControlsTest::panelStageColours() {
    QWidget parent;
    ProgressPanel panel(&parent);
    panel.SetStageText("Sorting file 1 of 6");
    QCOMPARE(panel.StageCaption()->text(), QString("Sorting file 1 of 6"));
    QCOMPARE(panel.StageCaption()->font().weight(), QFont::Bold);
    QCOMPARE(panel.StageCaption()->font().pixelSize(), 14);
    panel.MarkStageFatal();
    QCOMPARE(panel.StageCaption()->TextColour(), QColor(255, 0, 0));
    panel.PrepareForRun();
    QCOMPARE(panel.StageCaption()->TextColour(), QColor(Qt::black));
    panel.StopRefresh();
}

void ControlsTest::buttonPictureSlots() {
    HoverBitmapButton start("Start");
    start.setDefault(true);
    start.Attach();
    QCOMPARE(start.SetBitmaps(235, 238, 241, 236, 0, 0), 0);
    QCOMPARE(start.Pictures[HoverBitmapButton::SlotDefault].width, 73);
    QCOMPARE(start.Pictures[HoverBitmapButton::SlotDefault].height, 21);

    struct Case {
        int hover, pressed, disabled, isDefault, slot;
    };
    const Case cases[] = {
        {0, 0, 0, 1, HoverBitmapButton::SlotDefault}, {0, 0, 0, 0, HoverBitmapButton::SlotNormal},
        {1, 0, 0, 1, HoverBitmapButton::SlotHovered}, {1, 0, 1, 1, HoverBitmapButton::SlotDisabled},
        // No pressed picture: the normal one.
        {1, 1, 0, 1, HoverBitmapButton::SlotNormal},
    };
    for (const Case& c : cases) {
        start.Hover = c.hover;
        start.Pressed = c.pressed;
        start.Disabled = c.disabled;
        start.IsDefault = c.isDefault;
        QCOMPARE(start.PictureSlot(), c.slot);
    }

    // A button without a hovered picture shows its normal one while hovered.
    HoverBitmapButton browse;
    QCOMPARE(browse.SetBitmaps(242, 0, 244, 0, 1, 1), 0);
    browse.Hover = 1;
    QCOMPARE(browse.PictureSlot(), int(HoverBitmapButton::SlotNormal));
}

void ControlsTest::buttonHoverTracking() {
    QWidget window;
    window.resize(200, 100);
    auto* button = new HoverBitmapButton("Start", &window);
    button->setGeometry(10, 10, 83, 26);
    button->SetBitmaps(235, 238, 241, 236, 0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // With the left button held the button does not light up.
    MoveMouse(button, QPoint(20, 10), Qt::LeftButton);
    QCOMPARE(button->Hover, 0);
    MoveMouse(button, QPoint(20, 10), Qt::NoButton);
    QCOMPARE(button->Hover, 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(button->Hover, 0);

    // Disabling a lit button clears the light and draws the disabled picture.
    MoveMouse(button, QPoint(20, 10), Qt::NoButton);
    QCOMPARE(button->Hover, 1);
    button->setEnabled(false);
    QCOMPARE(button->Hover, 0);
    Render(button);
    QCOMPARE(button->Disabled, 1);
    QCOMPARE(button->PictureSlot(), int(HoverBitmapButton::SlotDisabled));

    // Losing the focus clears it too.
    button->setEnabled(true);
    button->setFocus();
    MoveMouse(button, QPoint(20, 10), Qt::NoButton);
    QCOMPARE(button->Hover, 1);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(button, &out);
    QCOMPARE(button->Hover, 0);
}

void ControlsTest::buttonDrawsCentredClippedPictureAndFrame() {
    // The 73 x 21 picture in a 41 x 15 button: left = (41 - 73) / 2 = -16,
    // top = (15 - 21) / 2 = -3, so the button shows the picture's middle.
    HoverBitmapButton button;
    button.resize(41, 15);
    button.SetBitmaps(241, 0, 0, 0, 1, 1);
    const QImage picture = QImage(HoverBitmapButton::PicturePath(241)).convertToFormat(QImage::Format_RGB32);
    const QImage drawn = Render(&button);
    for (QPoint p : {QPoint(0, 0), QPoint(40, 14), QPoint(20, 7), QPoint(3, 12)})
        QCOMPARE(drawn.pixel(p), picture.pixel(p + QPoint(16, 3)));

    // Hovered with a frame: raised, light on the top-left, shadow on the
    // bottom-right, the picture unchanged inside.
    HoverBitmapButton framed;
    framed.resize(35, 29);
    framed.SetBitmaps(245, 0, 246, 0, 1, 1);
    framed.Hover = 1;
    const QImage lit = Render(&framed);
    QCOMPARE(QColor(lit.pixel(0, 0)), framed.palette().color(QPalette::Light));
    QCOMPARE(QColor(lit.pixel(34, 28)), framed.palette().color(QPalette::Dark));
    const QImage icon = QImage(HoverBitmapButton::PicturePath(245)).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(lit.pixel(5 + 12, 2 + 12), icon.pixel(12, 12));
    // Without the light, no frame: the background colour at the corner.
    framed.Hover = 0;
    QCOMPARE(QColor(Render(&framed).pixel(0, 0)), QColor(198, 198, 198));
}

void ControlsTest::buttonMissingPictureLeavesNone() {
    HoverBitmapButton button;
    QCOMPARE(button.SetBitmaps(242, 0, 244, 0, 1, 1), 0);
    QCOMPARE(button.SetBitmaps(242, 0, 999, 0, 0, 0), 1);
    for (const auto& picture : button.Pictures) QVERIFY(picture.bitmap.isNull());
    QCOMPARE(button.DrawBorder, 0);
}

void ControlsTest::colourLabel() {
    ColorLabel label;
    label.setText("Parsing GEDCOM File");
    label.resize(150, 20);
    QCOMPARE(label.BackColour(), QColor(198, 198, 198));
    QCOMPARE(QColor(Render(&label).pixel(149, 0)), QColor(198, 198, 198));
    label.SetTextColour(QColor(255, 0, 0));
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The text is now drawn in red (smoothed edges included).
    const QImage red = Render(&label);
    bool found = false;
    for (int y = 0; y < red.height() && !found; ++y)
        for (int x = 0; x < red.width() && !found; ++x) {
            const QColor c(red.pixel(x, y));
            found = c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    QVERIFY(found);
}

void ControlsTest::dialogUnits() {
    const DialogUnits du(6, 13);
    QCOMPARE(du.X(450), 675);
    QCOMPARE(du.Y(259), 421);   // 420.875 rounds up
    QCOMPARE(du.X(272), 408);   // the panel fills the window from pixel 267 on
    QCOMPARE(du.Y(4), 7);       // 6.5 rounds away from zero
    // Neighbours meet without gaps or overlaps.
    QCOMPARE(du.Rect(7, 228, 55, 16).right() + 1, du.X(62));
    QCOMPARE(du.Rect(7, 82, 232, 36).bottom() + 1, du.Y(118));

    // The window font measures like the original dialog font.
    const DialogUnits window(DialogFont());
    QVERIFY2(window.AvgCharWidth() == 5 || window.AvgCharWidth() == 6, qPrintable(QString::number(window.AvgCharWidth())));
    QVERIFY(window.CharHeight() >= 12 && window.CharHeight() <= 14);
}

QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
