#pragma once
// The window side of a conversion run. The run reaches the window (or the
// console, or a test) only through these operations.

#include <cstdint>
#include <string>

enum class MessageIcon { Warning, Error, None };

class RunView {
public:
    virtual ~RunView() = default;

    virtual void SetStatusText(int stringId) = 0;
    virtual void SetStatusDetail(const std::string& text) = 0;
    virtual void ShowProgressPanel() = 0;
    virtual void SetProgressRange(uint32_t steps) = 0;
    virtual void StepProgressBar() = 0;
    virtual void SetStageText(const std::string& text) = 0;
    virtual void MarkStageFatal() = 0;
    virtual void SetGedcomDetails(const std::string& version, const std::string& date,
                                  const std::string& source, uint32_t totalLines) = 0;
    virtual void EnableInputs(bool enable) = 0;
    virtual void SetCancelEnabled(bool enable) = 0;
    // Dispatches pending window events; see StepProgress for the cancel rule.
    virtual void PumpMessages() = 0;
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Focus (and caret) to the GEDCOM path box; nothing outside a window.
    virtual void FocusGedcomPath() {}
    // The progress panel repaints itself at once (the sort asks for it).
    virtual void RepaintProgress() {}
    // The run has ended and shown its outcome; the questions after it follow.
    virtual void RunEnded() {}
    // Shows a file to the user (the data-warning log); false when it could
    // not be shown.
    virtual bool ShowFile(const std::string&) { return false; }
};

// A view that shows nothing and answers every question with No.
class NullRunView : public RunView {
public:
    void SetStatusText(int) override {}
    void SetStatusDetail(const std::string&) override {}
    void ShowProgressPanel() override {}
    void SetProgressRange(uint32_t) override {}
    void StepProgressBar() override {}
    void SetStageText(const std::string&) override {}
    void MarkStageFatal() override {}
    void SetGedcomDetails(const std::string&, const std::string&, const std::string&, uint32_t) override {}
    void EnableInputs(bool) override {}
    void SetCancelEnabled(bool) override {}
    void PumpMessages() override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
};

// The view that message boxes of the logs and error reports go to: the one
// the front end registered, or a NullRunView before that.
RunView& CurrentView();
void SetCurrentView(RunView* view);
