#pragma once
// A program folder, a Palm Desktop store with HotSync users and hooks that
// answer every box, file dialog and launch of the windows, for tests that
// drive the real main window on the offscreen platform.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "support/TestSupport.h"
#include "ui/KinloomPCDlg.h"
#include "ui/UiHooks.h"

// The folder of the built install library and programs, ending in '/'.
std::string BinDir();

class UiFixture {
public:
    UiFixture();
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    ScratchDir program;    // ProgramDir of the window
    ScratchDir desktop;    // the Palm Desktop store

    // What the hooks saw.
    std::vector<BoxRequest> boxes;
    std::vector<QUrl> opened;
    std::vector<std::pair<QString, QStringList>> started;
    std::vector<OpenFileRequest> fileDialogs;
    std::vector<TextRequest> textPrompts;
    // What they answer.
    bool yes = true;
    std::vector<QString> typedTexts;   // text prompts, in turn; none left: canceled
    QString chosenFile;
    bool launchWorks = true;

    void AddUser(const std::string& name);
    std::string UserInstallDir(const std::string& name) const;
    // A window over the fixture's folders, after its start-up sequence.
    std::unique_ptr<CKinloomPCDlg> OpenWindow(const std::string& libraryDir = BinDir());
    // A small GEDCOM file in the program folder; its full path.
    std::string WriteGedcom(const std::string& name = "family.ged");
    // "caption: text" of every box so far.
    std::vector<std::string> Boxes() const;
    bool SawBox(const std::string& caption) const;
};

// Stages for a window run that need no real GEDCOM reader: the parse
// counts and steps (and writes temp files), the database stage leaves a
// small database file in ProgramDir, the install stage is the real one.
// stepWaitMs lets every step wait for events that long, so the panel's
// timer gets to show the counters.
RunStages FakeStages(int parseSteps = 5, int stepWaitMs = 0);
// A parse stage that steps until the run is canceled (or maxSteps). A step
// takes a few microseconds when events are waiting, so the bound is large
// enough that every test cancels first; it only stops a run whose Cancel
// broke.
RunStages EndlessStages(int maxSteps = 20000000);
// A parse stage that fails with a fatal error.
RunStages FatalStages();
