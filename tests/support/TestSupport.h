#pragma once
// Helpers shared by the tests: a scratch program directory, file reading and
// writing, and a RunView that records what the run asked of the window.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RunConversion.h"   // ResetRunState, between tests
#include "run/Logs.h"
#include "run/RunContext.h"

// A fresh, empty directory under the system's temp folder, removed when the
// object goes. path() ends in '/'.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& dir);

// Records every call as one line of text, e.g. "SetStatusText 1056".
class RecordingView : public RunView {
public:
    std::vector<std::string> calls;
    bool answer = true;                       // what AskYesNo answers
    std::vector<std::string> messages;        // caption + ": " + text of every box

    void SetStatusText(int id) override;
    void SetStatusDetail(const std::string& text) override;
    void ShowProgressPanel() override;
    void SetProgressRange(uint32_t steps) override;
    void StepProgressBar() override;
    void SetStageText(const std::string& text) override;
    void MarkStageFatal() override;
    void SetGedcomDetails(const std::string& version, const std::string& date,
                          const std::string& source, uint32_t totalLines) override;
    void EnableInputs(bool enable) override;
    void SetCancelEnabled(bool enable) override;
    void PumpMessages() override;
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void FocusGedcomPath() override;
};

// A RunContext over a scratch program directory with the given view.
RunContext MakeContext(const ScratchDir& dir, RunView* view);

// A context the way the Start command prepares one: the program folder
// programDir, the GEDCOM file `gedcom`, the database written to
// outputDir/GenDB-Lore.pdb and queued in outputDir.
RunContext StartContext(const ScratchDir& programDir, const ScratchDir& outputDir, RunView* view,
                        const std::string& gedcom);
// What the Start command does around a run on such a context: the run log
// opened, a GEDZIP archive unpacked, the GEDCOM file (its lines counted) and
// ErrLog.txt opened, the run, and all of it closed and removed again. False
// when one of them could not be opened (the run then did not start).
bool RunAsStartDoes(RunContext& ctx);

// A RecordingView whose Cancel button is pressed at its cancelAt-th message
// pump (counting from 1; 0 never).
class CancelingView : public RecordingView {
public:
    RunContext* ctx = nullptr;
    int cancelAt = 0;
    int pumps = 0;
    void PumpMessages() override {
        RecordingView::PumpMessages();
        if (++pumps == cancelAt && ctx) ctx->CancelFlag = 1;
    }
};

// A test on a fresh scratch program directory: the program state reset, a
// context with the fixture's view (a CancelingView is told the context) and
// the run log open.
template <class View = RecordingView>
class RunLogTest : public ::testing::Test {
protected:
    ScratchDir dir;
    View view;
    RunContext ctx;

    void SetUp() override {
        ResetRunState();
        ctx = MakeContext(dir, &view);
        if constexpr (requires { view.ctx = &ctx; }) view.ctx = &ctx;
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    }
    void TearDown() override {
        CloseRunLog();
        SetCurrentView(nullptr);
    }
    // A second run in the same directory: state, view, flags and run log as
    // at the start.
    void Restart() {
        ResetRunState();
        view.calls.clear();
        view.messages.clear();
        if constexpr (requires { view.pumps = 0; }) view.pumps = 0;
        ctx.CancelFlag = 0;
        ctx.FatalFlag = 0;
        std::remove((dir / "Logfile.txt").c_str());
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    }
};

