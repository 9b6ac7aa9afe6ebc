#pragma once
// The run's window side on a console. On a terminal it keeps one live
// progress line on stderr (stage, bar, percent, the progress panel's
// counters, elapsed time); otherwise it prints plain stage lines. Message
// boxes become "caption: text" lines on stderr; Yes/No questions are
// answered by --yes / --no, by the person at the terminal, or No.

#include <chrono>
#include <csignal>
#include <string>

#include "run/RunContext.h"
#include "run/RunView.h"

enum class AnswerMode { Ask, Yes, No };

class ConsoleView : public RunView {
public:
    // live: keep a live progress line (stderr is a terminal).
    ConsoleView(bool live, AnswerMode answers);

    // The run whose CancelFlag an interrupt sets.
    void Attach(RunContext* ctx) { ctx_ = ctx; }
    // Ends the live line, if one is shown, and stops drawing it.
    void Finish();
    void SetStatusText(int stringId) override;
    void SetStatusDetail(const std::string& text) override;
    void ShowProgressPanel() override;
    void SetProgressRange(uint32_t steps) override;
    void StepProgressBar() override;
    void SetStageText(const std::string& text) override;
    void MarkStageFatal() override;
    void SetGedcomDetails(const std::string& version, const std::string& date, const std::string& source,
                          uint32_t totalLines) override;
    void EnableInputs(bool) override {}
    // An interrupt cancels only while the run could still be canceled: not
    // after its last stage, when the database has already been delivered.
    void SetCancelEnabled(bool enable) override { cancelEnabled_ = enable; }
    void PumpMessages() override;
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void RepaintProgress() override;
    // Ends the live line and prints the outcome and the status detail of the run.
    void RunEnded() override;
    // The outcome as printed: the status text of the run, except where the
    // console knows better (a database kept at --output, a question
    // answered No because there was no terminal to ask).
    std::string OutcomeText() const;
    // "Viewing" a file on a console: its lines on stderr.
    bool ShowFile(const std::string& path) override;

    // Ctrl-C (and SIGTERM) only set a flag; PumpMessages turns it into a cancel.
    static void InstallInterruptHandler();
    static bool Interrupted();

private:
    void Draw(bool force);
    void ClearLine();
    void PrintLine(const std::string& line);

    bool live_;
    AnswerMode answers_;
    RunContext* ctx_ = nullptr;
    int lastStatus_ = 0;
    std::string detail_;
    std::string stage_;
    std::string printedStage_;
    bool fatal_ = false;
    bool cancelEnabled_ = true;
    bool answeredNoUnasked_ = false;   // a question of this run was answered No without a terminal
    bool panel_ = false;
    bool lineShown_ = false;
    uint32_t range_ = 0;
    uint32_t pos_ = 0;
    int percent_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};
