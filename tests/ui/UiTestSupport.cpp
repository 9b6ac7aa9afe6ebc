/*
 * Stands in for the user and the desktop in window tests. The constructor points the Palm Desktop
 * environment variable at a scratch store and replaces each UI hook with a lambda that records the
 * request in a fixture vector and returns the fixture's canned answer. The destructor clears those
 * hooks, closes the run and error logs and resets the run state. Because every hook captures this,
 * a fixture must outlive each window it drives. The stage builders swap the parse, sort and
 * database stages for fakes while keeping the real install stage.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "app/InstallStore.h"
#include "instaide/instaide.h"
#include "run/Logs.h"

std::string BinDir() { return std::string(KINLOOM_BIN_DIR) + "/"; }

UiFixture::UiFixture() {
    // The run state is reset first, so counters and flags left by an earlier test do not leak into
    // this one.
    ResetRunState();
    ::setenv(PLT_DESKTOP_ENV, desktop.path().c_str(), 1);
    UiHooks::MessageBox = [this](const BoxRequest& r) {
        boxes.push_back(r);
        return yes;
    };
    UiHooks::OpenFileName = [this](const OpenFileRequest& r) {
        fileDialogs.push_back(r);
        return chosenFile;
    };
    UiHooks::TextInput = [this](const TextRequest& r) -> std::optional<QString> {
        textPrompts.push_back(r);
        // Prompts are answered from typedTexts in order. For example, with two texts queued, the
        // third prompt gets nullopt, which the header defines as Cancel.
        if (textPrompts.size() > typedTexts.size()) return std::nullopt;
        return typedTexts[textPrompts.size() - 1];
    };
    UiHooks::OpenUrl = [this](const QUrl& url) {
        opened.push_back(url);
        return launchWorks;
    };
    UiHooks::StartProgram = [this](const QString& programPath, const QStringList& args) {
        started.emplace_back(programPath, args);
        return launchWorks;
    };
}

UiFixture::~UiFixture() {
    // The hooks are cleared before the fixture's members go, because each lambda still holds this.
    UiHooks::MessageBox = nullptr;
    UiHooks::OpenFileName = nullptr;
    UiHooks::TextInput = nullptr;
    UiHooks::OpenUrl = nullptr;
    UiHooks::StartProgram = nullptr;
    CloseRunLog();
    CloseErrLog();
    ResetRunState();
    SetCurrentView(nullptr);
}

void UiFixture::AddUser(const std::string& name) {
    InstallStore store;
    // The user is added only when the store opens with 0; on any other result the call does
    // nothing.
    if (store.Open(BinDir()) == 0) store.AddUser(name);
}

std::string UiFixture::UserInstallDir(const std::string& name) const {
    return desktop.path() + name + "/Install/";
}

std::unique_ptr<CKinloomPCDlg> UiFixture::OpenWindow(const std::string& libraryDir) {
    auto window = std::make_unique<CKinloomPCDlg>(program.path(), libraryDir);
    if (window->OnInitDialog()) window->show();
    return window;
}

std::string UiFixture::WriteGedcom(const std::string& name) {
    std::string text = "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";
    // This writes 40 individuals, I1 to I40, each with a name and a birth year from 1801 to 1840.
    for (int i = 1; i <= 40; ++i) {
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Person /Number" + std::to_string(i) + "/\n";
        text += "1 BIRT\n2 DATE " + std::to_string(1800 + i) + "\n";
    }
    text += "0 TRLR\n";
    WriteFile(program / name, text);
    return program / name;
}

std::vector<std::string> UiFixture::Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.caption + ": " + b.text);
    return out;
}

bool UiFixture::SawBox(const std::string& caption) const {
    for (const auto& b : boxes)
        if (b.caption == caption) return true;
    return false;
}

namespace {

void TouchTempFiles(const RunContext& ctx) {
    // Creates each temp file with an index below TmpIndex, one short line apiece.
    for (int i = 0; i < TmpIndex; ++i) WriteFile(TempFilePath(ctx, i), "x\n");
}

bool StubStage(RunContext&) { return true; }

// A database file of n records: 78 header bytes, the record count at 76.
bool WriteFakeDatabase(RunContext& ctx) {
    // Apart from the two bytes set below, the 4096 bytes stay zero.
    std::string pdb(4096, '\0');
    pdb[76] = 0;
    pdb[77] = 10;
    // The file is written in ProgramDir, named from the run's DatabaseName followed by -Lore.pdb.
    WriteFile(ctx.ProgramDir + ctx.Options.DatabaseName + "-Lore.pdb", pdb);
    return true;
}

}  // namespace

RunStages FakeStages(int parseSteps, int stepWaitMs) {
    RunStages stages;
    stages.Parse = [parseSteps, stepWaitMs](RunContext& ctx) {
        SetStageText(ctx, "Parsing GEDCOM File");
        ctx.view().SetGedcomDetails("5.5", "1 JAN 2024", "Test Source", Counters.TotalLines);
        TouchTempFiles(ctx);
        for (int i = 0; i < parseSteps; ++i) {
            Counters.LinesRead += 100;
            Counters.Individuals += 7;
            Counters.Names += 7;
            Counters.Events += 3;
            // A false StepProgress, as after Cancel, ends the loop early. The flags checked on
            // return then report the outcome.
            if (!StepProgress(ctx, 0)) break;
            if (stepWaitMs > 0) {
                QElapsedTimer clock;
                clock.start();
                // Waiting on events rather than sleeping lets the panel's timer and queued clicks
                // run. Each step therefore takes at least stepWaitMs.
                while (clock.elapsed() < stepWaitMs)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, stepWaitMs);
            }
        }
        GedcomInput.Close();
        // The stage succeeds only when neither the cancel flag nor the fatal flag was raised
        // during the steps.
        return !ctx.CancelFlag && !ctx.FatalFlag;
    };
    stages.Sort = StubStage;
    stages.Database = WriteFakeDatabase;
    stages.Install = PdbInstallFile;
    return stages;
}

RunStages EndlessStages(int maxSteps) {
    RunStages stages = FakeStages();
    stages.Parse = [maxSteps](RunContext& ctx) {
        SetStageText(ctx, "Parsing GEDCOM File");
        TouchTempFiles(ctx);
        for (int i = 0; i < maxSteps; ++i) {
            ++Counters.LinesRead;
            // A refused step returns false at once. This is how Cancel ends a loop that would
            // otherwise run for maxSteps.
            if (!StepProgress(ctx, 1)) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        }
        return true;
    };
    return stages;
}

RunStages FatalStages() {
    RunStages stages = FakeStages();
    stages.Parse = [](RunContext& ctx) {
        SetStageText(ctx, "Parsing GEDCOM File");
        TouchTempFiles(ctx);
        StepProgress(ctx, 0);
        // The fatal report comes before the flag is set, and the stage returns false, so the run
        // fails at the parse.
        FatalFileError("GedcomParser", "_tmp-In.dat", FileErrorKind::Writing);
        ctx.FatalFlag = 1;
        return false;
    };
    return stages;
}
