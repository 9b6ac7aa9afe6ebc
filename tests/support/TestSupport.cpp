/*
 * Implements the shared test helpers: scratch directories made with mkdtemp and removed
 * recursively, whole-file reads and writes, a view that logs each call as one line of text, and
 * contexts built the way the Start command builds them. MakeContext installs its view as the
 * current view, so callers clear it with SetCurrentView(nullptr) afterwards. RunAsStartDoes opens
 * the run log, the GEDCOM input and ErrLog.txt in that order, converts only if all three opened,
 * then closes and removes everything either way.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gedcom/GedcomFile.h"
#include "gedcom/GedzipInput.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X's in place, which needs the writable buffer that data() gives a
    // std::string.
    std::string pattern = (fs::temp_directory_path() / "kinloom-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // The trailing slash lets operator/ and callers append file names directly.
    path_ = std::string(made ? made : pattern.c_str()) + "/";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Owner permissions are added first so remove_all can enter folders a test made read-only; the
    // error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorting makes listings comparable regardless of the order the filesystem returns them in.
    std::sort(names.begin(), names.end());
    return names;
}

void RecordingView::SetStatusText(int id) { calls.push_back("SetStatusText " + std::to_string(id)); }
void RecordingView::SetStatusDetail(const std::string& t) { calls.push_back("SetStatusDetail " + t); }
void RecordingView::ShowProgressPanel() { calls.push_back("ShowProgressPanel"); }
void RecordingView::SetProgressRange(uint32_t s) { calls.push_back("SetProgressRange " + std::to_string(s)); }
void RecordingView::StepProgressBar() { calls.push_back("StepProgressBar"); }
void RecordingView::SetStageText(const std::string& t) { calls.push_back("SetStageText " + t); }
void RecordingView::MarkStageFatal() { calls.push_back("MarkStageFatal"); }
void RecordingView::SetGedcomDetails(const std::string& v, const std::string& d, const std::string& s,
                                     uint32_t n) {
    calls.push_back("SetGedcomDetails " + v + "|" + d + "|" + s + "|" + std::to_string(n));
}
void RecordingView::EnableInputs(bool e) { calls.push_back(std::string("EnableInputs ") + (e ? "1" : "0")); }
void RecordingView::SetCancelEnabled(bool e) {
    calls.push_back(std::string("SetCancelEnabled ") + (e ? "1" : "0"));
}
void RecordingView::PumpMessages() { calls.push_back("PumpMessages"); }
// The call log keeps only the caption, while messages keeps caption and text, so call sequences
// stay short to compare.
void RecordingView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon) {
    calls.push_back("ShowMessage " + caption);
    messages.push_back(caption + ": " + text);
}
bool RecordingView::AskYesNo(const std::string& text, const std::string& caption) {
    calls.push_back("AskYesNo " + caption);
    messages.push_back(caption + ": " + text);
    return answer;
}
void RecordingView::FocusGedcomPath() { calls.push_back("FocusGedcomPath"); }

RunContext MakeContext(const ScratchDir& dir, RunView* view) {
    RunContext ctx;
    ctx.ProgramDir = dir.path();
    ctx.View = view;
    ctx.Options.DatabaseName = "GenDB";
    ctx.GedcomFileName = "test.ged";
    ctx.UserName = "Demo";
    ctx.UserInstallDir = dir.path() + "Install/";
    // The view becomes the process-wide current view; Harness and RunLogTest reset it to null
    // after each run.
    SetCurrentView(view);
    return ctx;
}

RunContext StartContext(const ScratchDir& programDir, const ScratchDir& outputDir, RunView* view,
                        const std::string& gedcom) {
    RunContext ctx = MakeContext(programDir, view);
    ctx.GedcomPath = gedcom;
    ctx.GedcomFileName = std::filesystem::path(gedcom).filename().string();
    ctx.OutputPath = outputDir / "GenDB-Lore.pdb";
    // The output folder replaces the Install folder that MakeContext set, so the queued database
    // lands beside GenDB-Lore.pdb.
    ctx.UserInstallDir = outputDir.path();
    return ctx;
}

bool RunAsStartDoes(RunContext& ctx) {
    std::string input;
    // Short-circuiting means no later step is tried once one fails.
    bool started = OpenRunLog(ctx.ProgramDir) && PrepareGedcomInput(ctx, input) && GedcomInput.Open(input);
    if (started) {
        Counters.TotalLines = GedcomInput.CountLines();
        started = OpenErrLog(ctx);
    }
    if (started) RunConversion(ctx);
    // These closes and the removal run whether or not the run started.
    CloseErrLog();
    CloseRunLog();
    GedcomInput.Close();
    RemoveUnpackedGedcom(ctx);
    return started;
}

