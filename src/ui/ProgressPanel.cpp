/*
 * Builds the panel a run shows: nine labelled counter fields, a stage caption, an elapsed clock, a
 * percentage and a progress bar, all placed in dialog units of the dialog font. The run sets the
 * bar's range with SetProgressRange and advances it with StepProgressBar, which keeps its own
 * position_ and starts over at RangeLow once it passes RangeHigh. PrepareForRun starts a 200 ms
 * timer whose Refresh copies the shared Counters and the time since StartTime into the fields
 * until StopRefresh stops it. Value finds a field through ValueIds, which lists the value ids in
 * the same order as the fields table.
 */
#include "ui/ProgressPanel.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "run/RunContext.h"
#include "ui/ColorLabel.h"
#include "ui/DialogUnits.h"
#include "ui/GroupBox.h"

namespace {
const int ValueIds[9] = {1025, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042};
const QColor Red(255, 0, 0);
}  // namespace

// The percentage is computed in 64 bits so (position - low) * 100 cannot overflow on ranges near
// the int limit. Example: low 0, high 200, position 50 gives 25%, position 250 gives 125, shown as
// 25%. A zero span gives 0%.
QString PercentText(int position, int low, int high) {
    const long long span = static_cast<long long>(high) - low;
    const long long pct = span == 0 ? 0 : (static_cast<long long>(position) - low) * 100 / span;
    const long long shown = pct == 100 ? pct : pct % 100;
    return QString::number(shown) + QChar('%');
}

// Hours are dropped and negative values count as zero: 3725 seconds gives 62 minutes, shown as 02,
// and 5 seconds, so "02:05".
QString ElapsedText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const int minutes = static_cast<int>((seconds / 60) % 60);
    const int secs = static_cast<int>(seconds % 60);
    return QString("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(secs, 2, 10, QChar('0'));
}

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("ProgressPanel");
    setFont(DialogFont());
    const DialogUnits du(font());
    resize(du.X(272), du.Y(89));

    auto* group = new GroupBox("File  Processing Details", this);
    group->setObjectName("id1068");
    group->setGeometry(du.Rect(7, 7, 258, 76));

    struct Field {
        int labelId;
        const char* label;
        int lx, ly, lw;
        int valueId;
        int vx, vy;
    };
    // The order of these entries fixes the order of values_, which must match both ValueIds and
    // the counters read in Refresh.
    const Field fields[9] = {
        {1024, "Total Lines", 15, 22, 36, 1025, 53, 21},  {1026, "Processed", 15, 35, 34, 1035, 53, 32},
        {1027, "Warnings", 15, 47, 31, 1036, 53, 43},     {1029, "Names", 101, 22, 23, 1037, 127, 21},
        {1030, "People", 101, 34, 23, 1038, 127, 32},     {1031, "Events", 101, 45, 23, 1039, 127, 43},
        {1032, "Families", 175, 22, 26, 1040, 217, 21},   {1033, "Sources", 175, 34, 27, 1041, 217, 32},
        {1034, "Repositories", 175, 45, 40, 1042, 217, 43},
    };
    for (int i = 0; i < 9; ++i) {
        const Field& f = fields[i];
        auto* label = new QLabel(f.label, this);
        label->setObjectName(QString("id%1").arg(f.labelId));
        label->setGeometry(du.Rect(f.lx, f.ly, f.lw, 8));
        // Room for the whole word in this font, short of the value field.
        label->resize(std::min(std::max(label->width(), label->sizeHint().width()), du.X(f.vx) - label->x() - 1),
                      label->height());
        auto* value = new QLabel(this);
        value->setObjectName(QString("id%1").arg(f.valueId));
        value->setGeometry(du.Rect(f.vx, f.vy, 40, 10));
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        value->setAutoFillBackground(true);
        QPalette pal = value->palette();
        pal.setColor(QPalette::Window, Qt::white);
        value->setPalette(pal);
        values_[i] = value;
    }

    stage_ = new ColorLabel(this);
    stage_->setObjectName("id1049");
    stage_->setGeometry(du.Rect(53, 59, 179, 8).adjusted(0, -3, 0, 3));
    stage_->setFont(StageFont());

    elapsed_ = new QLabel(this);
    elapsed_->setObjectName("id1079");
    elapsed_->setGeometry(du.Rect(239, 60, 20, 8));

    percent_ = new QLabel("%", this);
    percent_->setObjectName("id1050");
    // Wide enough for "100%" in this font, keeping its right edge.
    QRect percentRect = du.Rect(30, 71, 16, 8);
    percentRect.setLeft(std::min(percentRect.left(), percentRect.right() - fontMetrics().horizontalAdvance("100%") - 1));
    percent_->setGeometry(percentRect);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("id1046");
    bar_->setGeometry(du.Rect(51, 71, 206, 9));
    bar_->setTextVisible(false);
    // An empty range would turn the bar into a busy indicator; it shows as
    // one step until the run sets its range.
    bar_->setRange(RangeLow, RangeHigh > RangeLow ? RangeHigh : RangeLow + 1);
    bar_->setValue(RangeLow);
    position_ = RangeLow;

    timer_.setInterval(TimerPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &ProgressPanel::Refresh);
    move(267, 0);
    show();
}

QLabel* ProgressPanel::Value(int id) const {
    for (int i = 0; i < 9; ++i)
        if (ValueIds[i] == id) return values_[i];
    return nullptr;
}

void ProgressPanel::PrepareForRun() {
    stage_->SetTextColour(Qt::black);
    StartTime = QDateTime::currentDateTime();
    timer_.start();
}

void ProgressPanel::SetProgressRange(uint32_t steps) {
    RangeLow = 0;
    // Zero steps becomes a range of 1 so the bar never becomes a busy indicator. Counts above the
    // int maximum are clamped because the bar's range is int. Example: 5000 steps gives 0..5000.
    RangeHigh = steps == 0 ? 1 : static_cast<int>(steps > 0x7fffffffu ? 0x7fffffffu : steps);
    StepSize = 1;
    bar_->setRange(RangeLow, RangeHigh);
    // Resetting the position makes each new range start from an empty bar.
    position_ = RangeLow;
    bar_->setValue(position_);
}

void ProgressPanel::StepProgressBar(int steps) {
    // Zero or negative steps leave both the bar and the percentage untouched.
    if (steps <= 0) return;
    int before = position_;
    for (int i = 0; i < steps; ++i) {
        before = position_;
        position_ += StepSize;
        // A bar at its upper end starts over from the beginning.
        if (position_ > RangeHigh) position_ = RangeLow;
    }
    bar_->setValue(position_);
    // The text is taken from the position before any wrap. With RangeHigh 4, a step from 3 shows
    // 100%. The next step wraps the bar to 0, but the text is computed for 5, which is 125 modulo
    // 100, so 25%.
    const QString text = PercentText(before + StepSize, RangeLow, RangeHigh);
    // The label is set only when its text changes, so steps within the same percent do not relabel
    // it.
    if (percent_->text() != text) percent_->setText(text);
}

void ProgressPanel::SetStageText(const QString& text) {
    // A caption too long for its line is drawn smaller rather than cut.
    QFont font = StageFont();
    // The font shrinks one pixel at a time but never below 10 pixels, so a very long caption can
    // still be wider than the label.
    while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(text) > stage_->width())
        font.setPixelSize(font.pixelSize() - 1);
    stage_->setFont(font);
    stage_->setText(text);
}

void ProgressPanel::MarkStageFatal() { stage_->SetTextColour(Red); }

void ProgressPanel::StopRefresh() { timer_.stop(); }

void ProgressPanel::Refresh() {
    const RunCounters& c = Counters;
    // The order here is Total Lines, Processed, Warnings, Names, People, Events, Families, Sources
    // and Repositories, matching the fields table.
    const uint32_t shown[9] = {c.TotalLines, c.LinesRead, c.Warnings,  c.Names,       c.Individuals,
                               c.Events,     c.Families,  c.Sources,   c.Repositories};
    for (int i = 0; i < 9; ++i) values_[i]->setText(QString::number(shown[i]));
    // The elapsed text is also kept in elapsedShown, so it can be read without going through the
    // label.
    elapsedShown = ElapsedText(StartTime.secsTo(QDateTime::currentDateTime()));
    elapsed_->setText(elapsedShown);
}
