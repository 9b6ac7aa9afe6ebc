#pragma once
// The panel a run shows inside the main window: the stage caption, the
// progress bar with its percentage, the elapsed time and nine live counters
// that the panel reads from the run's counters on its own timer.

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class ColorLabel;
class QLabel;
class QProgressBar;

// The percentage shown for position p of a bar from low to high: truncated,
// and taken modulo 100 except at exactly 100.
QString PercentText(int position, int low, int high);
// Elapsed seconds as minutes within the hour and seconds, "%M:%S".
QString ElapsedText(qint64 seconds);

class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int TimerPeriodMs = 200;

    explicit ProgressPanel(QWidget* parent);

    // Black caption, clock restarted, refresh timer started.
    void PrepareForRun();
    void SetProgressRange(uint32_t steps);
    // Advances the bar by `steps` steps at once, as that many single steps
    // would, with one update of the bar and the percentage.
    void StepProgressBar(int steps = 1);
    void SetStageText(const QString& text);
    void MarkStageFatal();
    void StopRefresh();
    // Reads the counters and the clock into the panel.
    void Refresh();

    int RangeLow = 0;
    int RangeHigh = 0;
    int StepSize = 1;
    QDateTime StartTime;
    QString elapsedShown;

    int Position() const { return position_; }
    bool Refreshing() const { return timer_.isActive(); }
    ColorLabel* StageCaption() const { return stage_; }
    QLabel* PercentLabel() const { return percent_; }
    QLabel* ElapsedLabel() const { return elapsed_; }
    QProgressBar* Bar() const { return bar_; }
    // The value field of a control id (1025, 1035 to 1042).
    QLabel* Value(int id) const;

private:
    QLabel* values_[9] = {};
    ColorLabel* stage_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer timer_;
    int position_ = 0;
};
