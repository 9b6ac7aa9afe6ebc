// The main window driven through its controls on the offscreen platform.

#include <QAction>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QProcess>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTextBrowser>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "run/Logs.h"
#include "ui/AboutDlg.h"
#include "ui/ColorLabel.h"
#include "ui/HelpViewer.h"
#include "ui/HoverBitmapButton.h"
#include "ui/InstallToolWindow.h"
#include "ui/ProgressPanel.h"
#include "ui/StatusBar.h"
#include "ui/UiConfig.h"

namespace {

// Returns nullptr when the control with this id is not a line edit, so a wrong id fails at the
// first use instead of at the cast.
QLineEdit* Edit(CKinloomPCDlg& w, int id) { return qobject_cast<QLineEdit*>(w.Control(id)); }
QCheckBox* Check(CKinloomPCDlg& w, int id) { return qobject_cast<QCheckBox*>(w.Control(id)); }
QPushButton* Button(CKinloomPCDlg& w, int id) { return qobject_cast<QPushButton*>(w.Control(id)); }
// Reads one part of the window's status bar as plain text; part 0 carries the instructions, part 1
// the size estimate and part 2 the version.
std::string Status(CKinloomPCDlg& w, int part) { return w.Status()->Text(part).toStdString(); }

// Types a text at the end of an edit box, as a person would.
void Type(QLineEdit* edit, const QString& text) {
    // Focus comes first so the key clicks below reach this edit box and not whatever widget held
    // focus before.
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended rather than
    // replacing a selection.
    edit->end(false);
    // Real key events go through the box's validator and its edit signals; setText would skip
    // both, so the warnings under test would never fire.
    QTest::keyClicks(edit, text);
}

}  // namespace

// Each private slot is one test that QTest runs in declared order. Every test builds its own
// UiFixture, which records message boxes, dialogs and launches and answers them for the window.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void startUpListsUsersSortedAndShowsTheIdleState();
    void browseAndStartFinishAFullRun();
    void cancelDuringARunRemovesThePanelAndTheTempFiles();
    void fatalRunMarksTheStageRed();
    void startChecksStopBeforeTheRun();
    void startWithEmptyNameAndZeroMaximumAppliesItsRules();
    void warningsOfTheNameAndMaximumBoxes();
    void excludeSourceAndRepositoryAreCoupled();
    void exitWritesPrefsAndTheNextStartReadsThem();
    void exitReportsPrefsItCannotSave();
    void missingInstallLibraryEndsStartUp();
    void firstStartOffersToAddAUser();
    void fileArgumentIsChosenAtStartUp();
    void changingThePathAfterARunRemovesThePanel();
    void dataWarningsOfferTheErrorLog();
    void helpAboutWebAndInstallToolLaunches();
    void installToolGetsTheUserAsOneArgument();
    void closingDuringARunIsRefused();
    void theRealStagesConvertTheSample();
    void installToolListsAndRemovesWaitingDatabases();
    void aShortRunShowsItsCountersAndTime();
    void viewFollowsTheQueuedDatabase();
    void firstStartWithoutAStoreWelcomes();
    void textPromptIsWideEnoughForItsTitle();
    void fileDialogOpensInTheFolderOfTheLastFile();
    void commandLineHelpVersionAndUnknownOptions();
};

// Users are added out of order and with mixed case; the combo box must list them sorted without
// regard to case and select the first.
void WindowTest::startUpListsUsersSortedAndShowsTheIdleState() {
    UiFixture f;
    f.AddUser("bob");
    f.AddUser("Ada");
    f.AddUser("carol");
    auto w = f.OpenWindow();
    QVERIFY(!w->Ended());
    // A normal start with a registered user raises no message box at all.
    QVERIFY(f.boxes.empty());

    auto* users = qobject_cast<QComboBox*>(w->Control(1061));
    QCOMPARE(users->count(), 3);
    QCOMPARE(users->itemText(0), QString("Ada"));
    QCOMPARE(users->itemText(1), QString("bob"));
    QCOMPARE(users->itemText(2), QString("carol"));
    // The first sorted user also becomes the run context's user, along with that user's install
    // folder.
    QCOMPARE(w->Context().UserName, std::string("Ada"));
    QCOMPARE(w->Context().UserInstallDir, f.UserInstallDir("Ada"));

    QCOMPARE(Status(*w, 0), std::string("Select the Source GEDCOM File to process"));
    QCOMPARE(Status(*w, 2), std::string("Kinloom 5.1"));
    // With no GEDCOM file chosen yet, both the start button (1022) and Cancel (1091) stay
    // disabled.
    QVERIFY(!Button(*w, 1022)->isEnabled());
    QVERIFY(!Button(*w, 1091)->isEnabled());
    QCOMPARE(Edit(*w, 1028)->text(), QString("GenDB"));
    QCOMPARE(Edit(*w, 1011)->text(), QString("35000"));
    QVERIFY(w->Panel() == nullptr);
    // The log file is created during start-up, before any run.
    QVERIFY(FileExists(f.program / "Logfile.txt"));

    // Tooltips, and the status bar's part edges.
    QCOMPARE(w->Control(1091)->toolTip(), QString("Cancel processing of GEDCOM file"));
    QCOMPARE(w->Control(2)->toolTip(), QString("Exit Kinloom"));
    QCOMPARE(w->Control(1012)->toolTip(),
             QString("Check this box to include the title, if any, as part of individual's name"));
    int withTip = 0;
    for (int id : {1022, 1002, 2, 1091, 1008, 1009, 1010, 1012, 1001, 1011, 1052, 1054, 1053, 1093, 1061,
                   1028, 1077, 1079, 1086, 1072})
        withTip += w->Control(id)->toolTip().isEmpty() ? 0 : 1;
    // All 20 listed controls have a tooltip, so a count below 20 means one lost its tip.
    QCOMPARE(withTip, 20);
    auto* part1 = w->Status()->findChild<QLabel*>("StatusPart1");
    // The second status part begins at x = 440 in window coordinates.
    QCOMPARE(part1->geometry().left(), 440);
    QVERIFY(w->Status()->height() >= 25);
    // The status bar's bottom edge is the window's last pixel row, height minus one.
    QCOMPARE(w->Status()->geometry().bottom(), w->height() - 1);

    // Tab goes through the controls in the dialog's order.
    const int tabOrder[] = {1001, 1002, 1028, 1072, 1061, 1008, 1009, 1011, 1012, 1077,
                            1079, 1086, 1022, 2,    1093, 1091, 1010, 1052, 1053, 1054};
    std::vector<QWidget*> expected, chain;
    for (int id : tabOrder) expected.push_back(w->Control(id));
    // Walks the focus chain from the path box and keeps only the listed controls, stopping once it
    // has as many as expected; the order kept must equal the table.
    for (QWidget* next = w->Control(1001); chain.size() < expected.size(); next = next->nextInFocusChain())
        if (std::find(expected.begin(), expected.end(), next) != expected.end()) chain.push_back(next);
    QVERIFY(chain == expected);

    // Switching users fetches the new user's folder.
    users->setCurrentIndex(2);
    QCOMPARE(w->Context().UserName, std::string("carol"));
    QCOMPARE(w->Context().UserInstallDir, f.UserInstallDir("carol"));
    QCOMPARE(w->Model().Options.UserIndex, 2);
}

// A full run with fake stages: browse picks a file, start runs it, and the panel, labels, status,
// log and output file are all checked afterwards.
void WindowTest::browseAndStartFinishAFullRun() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    // The fake stages write the database and counters without parsing a real file.
    w->SetStages(FakeStages(5));
    f.chosenFile = QString::fromStdString(f.WriteGedcom());

    // Browse opens a file dialog that the fixture records and answers with chosenFile, so no real
    // dialog appears.
    QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
    QCOMPARE(f.fileDialogs.size(), size_t(1));
    QCOMPARE(f.fileDialogs[0].title, QString("Open GEDCOM File"));
    QCOMPARE(f.fileDialogs[0].filters.front(), QString("GEDCOM Files (*.ged *.gdz)"));
    QCOMPARE(Edit(*w, 1001)->text(), f.chosenFile);
    QVERIFY(Button(*w, 1022)->isEnabled());
    // Once a file is chosen, the status asks for a database name.
    QCOMPARE(Status(*w, 0), std::string("Choose name for Database Export File (or use default) and press Start Button"));

    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    // On failure, shows the text of the first unexpected box.
    QVERIFY2(f.boxes.empty(), f.Boxes().empty() ? "" : f.Boxes().front().c_str());

    QCOMPARE(Status(*w, 0), std::string("Processing successful... do a HotSync to transfer database(s) to handheld device"));
    // 4096 bytes and 10 records: (4096 + 120) / 1024 = 4.
    QCOMPARE(Status(*w, 1), std::string("Est. Database Size: 4K"));
    ProgressPanel* panel = w->Panel();
    QVERIFY(panel);
    QCOMPARE(panel->PercentLabel()->text(), QString("100%"));
    QCOMPARE(panel->Bar()->value(), panel->Bar()->maximum());
    QCOMPARE(panel->StageCaption()->text(), QString("GEDCOM Processing Complete"));
    QCOMPARE(panel->StageCaption()->TextColour(), QColor(Qt::black));
    // After the run the panel's refresh timer has stopped.
    QVERIFY(!panel->Refreshing());
    QCOMPARE(qobject_cast<QLabel*>(w->Control(1016))->text(), QString("5.5"));
    // The total-lines label shows 165, the same count the log reports below.
    QCOMPARE(qobject_cast<QLabel*>(w->Control(1025))->text(), QString("165"));

    // The database went to the user's Install folder and left ProgramDir.
    QVERIFY(FileExists(f.UserInstallDir("Ada") + "GenDB-Lore.pdb"));
    QVERIFY(!FileExists(f.program / "GenDB-Lore.pdb"));
    // Inputs back, Cancel off.
    QVERIFY(Button(*w, 1022)->isEnabled());
    QVERIFY(Edit(*w, 1001)->isEnabled());
    // After the run, inputs are enabled again and Cancel is off.
    QVERIFY(!Button(*w, 1091)->isEnabled());
    const std::string log = ReadFile(f.program / "Logfile.txt");
    // The size estimate and the line counts are logged together, in this order.
    QVERIFY(log.find("\nEst. Database Size: 4K\nProcessed 500 lines of 165 total lines.") != std::string::npos);
    QVERIFY(log.find("**** Finished processing GEDCOM file family.ged\n") != std::string::npos);
}

// An endless run is canceled from a timer. While it runs, the inputs must be off and Cancel on;
// after the cancel, the panel is gone and only the error log is kept.
void WindowTest::cancelDuringARunRemovesThePanelAndTheTempFiles() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    // The run never ends by itself, so only the Cancel below can return control to the test.
    w->SetStages(EndlessStages());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));

    bool inputsOffDuringRun = false, cancelOnDuringRun = false, panelShown = false, counted = false;
    // Looks in on the running window until the panel's refresh timer has
    // copied the counters (or long enough), then presses Cancel.
    int probes = 0;
    std::function<void()> probe = [&] {
        // Counted means the panel exists and its value 1035 has risen above zero, which shows the
        // refresh timer has copied the counters.
        counted = w->Panel() && w->Panel()->Value(1035)->text().toUInt() > 0;
        // Up to 200 probes 25 ms apart, about five seconds, before it stops waiting and cancels
        // anyway.
        if (!counted && ++probes < 200) {
            // Using the window as context drops the pending timer if the window is destroyed.
            QTimer::singleShot(25, w.get(), probe);
            return;
        }
        inputsOffDuringRun = !Edit(*w, 1001)->isEnabled() && !Button(*w, 1022)->isEnabled() &&
                             !Check(*w, 1008)->isEnabled() && !Button(*w, 2)->isEnabled();
        cancelOnDuringRun = Button(*w, 1091)->isEnabled();
        panelShown = w->Panel() && w->Panel()->isVisible();
        QTest::mouseClick(Button(*w, 1091), Qt::LeftButton);
    };
    QTimer::singleShot(25, w.get(), probe);
    // Blocks until the run returns, which happens only after the probe has clicked Cancel.
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

    QVERIFY(inputsOffDuringRun);
    QVERIFY(cancelOnDuringRun);
    QVERIFY(panelShown);
    QVERIFY(counted);
    QVERIFY(w->Panel() == nullptr);
    QVERIFY(w->findChild<ProgressPanel*>() == nullptr);
    QCOMPARE(Status(*w, 0), std::string("Processing canceled by user"));
    // A cancel raises exactly one box; the fixture joins its caption and text.
    QCOMPARE(f.Boxes(), std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    // Every temporary file listed before TmpErrLog must be gone. The error log itself is outside
    // the loop because it must remain.
    for (int i = 0; i < TmpErrLog; ++i) QVERIFY2(!FileExists(TempFilePath(w->Context(), i)), TempFileTable[i].Name);
    QVERIFY(FileExists(f.program / "ErrLog.txt"));
    QVERIFY(Edit(*w, 1001)->isEnabled());
    QVERIFY(!Button(*w, 1091)->isEnabled());
    const std::string log = ReadFile(f.program / "Logfile.txt");
    // The log line carries the file's base name and ends with a blank line.
    QVERIFY(log.find("**** Processing of family.ged file canceled by user.  \n\n") != std::string::npos);

    // The next run makes a new panel.
    w->SetStages(FakeStages());
    f.yes = true;   // overwrite nothing: no database is waiting yet
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    // The earlier panel was deleted, so a fresh one shows up at 100%.
    QVERIFY(w->Panel() != nullptr);
    QCOMPARE(w->Panel()->PercentLabel()->text(), QString("100%"));
}

// The fatal stages stop the run with a write error. The stage caption turns red, the input file is
// closed and the temporary files are removed.
void WindowTest::fatalRunMarksTheStageRed() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    w->SetStages(FatalStages());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

    QCOMPARE(Status(*w, 0), std::string("Fatal Error found during processing"));
    QVERIFY(w->Panel());
    QCOMPARE(w->Panel()->StageCaption()->text(), QString("Fatal Error: GEDCOM Processing Terminated"));
    // The red is checked as exact RGB components, not as a named colour.
    QCOMPARE(w->Panel()->StageCaption()->TextColour(), QColor(255, 0, 0));
    QCOMPARE(f.Boxes(), std::vector<std::string>{"GedcomParser: Fatal Error writing to file: _tmp-In.dat    \n"});
    // After a fatal end the GEDCOM input must not stay open.
    QVERIFY(!GedcomInput.IsOpen());
    for (int i = 0; i < TmpErrLog; ++i) QVERIFY(!FileExists(TempFilePath(w->Context(), i)));

    // The next run starts black again.
    w->SetStages(FakeStages());
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    // A fatal run's red does not carry over; the next successful run sets the caption back to
    // black.
    QCOMPARE(w->Panel()->StageCaption()->TextColour(), QColor(Qt::black));
}

void WindowTest::startChecksStopBeforeTheRun() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    w->SetStages(FakeStages());

    // A path with blanks around it is trimmed and written back before the
    // existence check.
    const std::string missing = f.program / "missing.ged";
    // Leading and trailing blanks around the missing path must not hide the failure.
    Edit(*w, 1001)->setText(QString::fromStdString("  " + missing + " "));
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    // The trimmed path is written back into the box before the error appears.
    QCOMPARE(Edit(*w, 1001)->text().toStdString(), missing);
    QCOMPARE(f.Boxes(), std::vector<std::string>{"File Selection Error: File " + missing + " does not exist"});
    QVERIFY(w->Panel() == nullptr);
    // A run refused before starting leaves no error log behind.
    QVERIFY(!FileExists(f.program / "ErrLog.txt"));

    // A database still waiting for HotSync: No leaves it and starts nothing.
    f.boxes.clear();
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    // A file already in the user's install folder stands for a database that has not been
    // transferred yet.
    WriteFile(f.UserInstallDir("Ada") + "GenDB-Lore.pdb", "old");
    // Declining the overwrite question must keep the old file and start nothing.
    f.yes = false;
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    QCOMPARE(f.Boxes(), std::vector<std::string>{
                            "Confirm File Overwrite: Database file GenDB already exists!   \nWould you like to overwrite it?"});
    QCOMPARE(ReadFile(f.UserInstallDir("Ada") + "GenDB-Lore.pdb"), std::string("old"));
    QVERIFY(w->Panel() == nullptr);

    // Yes removes the waiting one and runs.
    f.boxes.clear();
    f.yes = true;
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    // The only box is the overwrite question; the run that follows raises none.
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY(w->Panel() != nullptr);
    // The fake stages write 4096 bytes, so the old three-byte content was replaced.
    QCOMPARE(ReadFile(f.UserInstallDir("Ada") + "GenDB-Lore.pdb").size(), size_t(4096));
}

// An empty name and a zero maximum are corrected at start: the name falls back to GenDB, and a
// zero maximum turns on Exclude Notes.
void WindowTest::startWithEmptyNameAndZeroMaximumAppliesItsRules() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    w->SetStages(FakeStages());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    Edit(*w, 1028)->clear();
    Edit(*w, 1011)->setText("0");
    QVERIFY(!Check(*w, 1010)->isChecked());
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

    QCOMPARE(Edit(*w, 1028)->text(), QString("GenDB"));
    QVERIFY(Check(*w, 1010)->isChecked());
    // Exclude Notes being on disables the maximum box and its label, as a click on it would.
    QVERIFY(!Edit(*w, 1011)->isEnabled());
    QVERIFY(!w->Control(1007)->isEnabled());
    QCOMPARE(w->Context().Options.ExcludeNotes, 1);
    QVERIFY(FileExists(f.UserInstallDir("Ada") + "GenDB-Lore.pdb"));
}

void WindowTest::warningsOfTheNameAndMaximumBoxes() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();

    Edit(*w, 1011)->clear();
    // Typing "35001" one key at a time: the first four digits give 3500, which is allowed; the
    // fifth would make 35001, above 35000, so that key is refused and a warning is shown.
    Type(Edit(*w, 1011), "35001");
    QCOMPARE(Edit(*w, 1011)->text(), QString("3500"));
    // The cursor stays after the fourth digit, where the refused key would have gone.
    QCOMPARE(Edit(*w, 1011)->cursorPosition(), 4);
    QCOMPARE(f.Boxes(), std::vector<std::string>{
                            "Maximum Note Size Exceeded: You must enter an number between 0 and 35000"});
    // The model follows the box's text, so it holds 3500.
    QCOMPARE(w->Model().Options.MaxNoteChars, 3500);
    // Letters never reach the digits-only box.
    Type(Edit(*w, 1011), "x");
    QCOMPARE(Edit(*w, 1011)->text(), QString("3500"));

    f.boxes.clear();
    Edit(*w, 1028)->clear();
    // The dash is refused with a warning, which leaves "Fam".
    Type(Edit(*w, 1028), "Fam-");
    QCOMPARE(Edit(*w, 1028)->text(), QString("Fam"));
    QCOMPARE(f.Boxes(), std::vector<std::string>{
                            "Database Name Error: You can only use letters and numbers    \nin the database name.   \n"});
    // "Fam" plus "ily" makes the six-character "Family"; the 1 and 2 are dropped silently, since
    // the box count stays at one.
    Type(Edit(*w, 1028), "ily12");   // at most six characters
    QCOMPARE(Edit(*w, 1028)->text(), QString("Family"));
    QCOMPARE(w->Model().Options.DatabaseName, std::string("Family"));
    QCOMPARE(f.boxes.size(), size_t(1));
}

// Checking sources also checks repositories. Unchecking sources leaves repositories alone, while
// unchecking repositories also clears sources.
void WindowTest::excludeSourceAndRepositoryAreCoupled() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    QCheckBox* sources = Check(*w, 1008);
    QCheckBox* repositories = Check(*w, 1009);

    // The click lands near the left edge at half height, inside the check box's hit area.
    QTest::mouseClick(sources, Qt::LeftButton, {}, QPoint(5, sources->height() / 2));
    QVERIFY(sources->isChecked());
    QVERIFY(repositories->isChecked());

    QTest::mouseClick(sources, Qt::LeftButton, {}, QPoint(5, sources->height() / 2));
    // The coupling works one way on unchecking: sources is cleared, and repositories stays
    // checked.
    QVERIFY(!sources->isChecked());
    QVERIFY(repositories->isChecked());

    QTest::mouseClick(sources, Qt::LeftButton, {}, QPoint(5, sources->height() / 2));
    QTest::mouseClick(repositories, Qt::LeftButton, {}, QPoint(5, repositories->height() / 2));
    QVERIFY(!repositories->isChecked());
    // Clearing repositories also clears sources, since sources without repositories is not a state
    // the window keeps.
    QVERIFY(!sources->isChecked());

    // Exclude Notes disables the maximum box and its label.
    QTest::mouseClick(Check(*w, 1010), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!Edit(*w, 1011)->isEnabled());
    QVERIFY(!w->Control(1007)->isEnabled());
}

// Choices made in one window are written to Prefs.dat on exit, and a second window started from
// the same folder reads them back.
void WindowTest::exitWritesPrefsAndTheNextStartReadsThem() {
    UiFixture f;
    f.AddUser("Ada");
    f.AddUser("Bea");
    const std::string gedcom = f.WriteGedcom();
    {
        auto w = f.OpenWindow();
        Edit(*w, 1001)->setText(QString::fromStdString(gedcom));
        Edit(*w, 1028)->setText("Tree1");
        Edit(*w, 1011)->setText("1200");
        QTest::mouseClick(Check(*w, 1008), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(Check(*w, 1086), Qt::LeftButton, {}, QPoint(5, 5));
        qobject_cast<QComboBox*>(w->Control(1061))->setCurrentIndex(1);
        // Pressing Exit ends and hides the window, and writes the preferences.
        QTest::mouseClick(Button(*w, 2), Qt::LeftButton);
        QVERIFY(w->Ended());
        QVERIFY(!w->isVisible());
    }
    // Fields are tab-separated. The maximum 1200 is fourth, the ninth is the chosen user index 1,
    // and the path and database name come last.
    QCOMPARE(ReadFile(f.program / "Prefs.dat"), "1\t1\t0\t1200\t0\t0\t0\t1\t1\t" + gedcom + "\tTree1");

    auto w = f.OpenWindow();
    QCOMPARE(Edit(*w, 1001)->text().toStdString(), gedcom);
    QCOMPARE(Edit(*w, 1028)->text(), QString("Tree1"));
    QCOMPARE(Edit(*w, 1011)->text(), QString("1200"));
    QVERIFY(Check(*w, 1008)->isChecked());
    // Repositories comes back checked because checking sources set it before the save.
    QVERIFY(Check(*w, 1009)->isChecked());
    QVERIFY(Check(*w, 1086)->isChecked());
    QVERIFY(!Check(*w, 1010)->isChecked());
    // The saved index 1 selects the second sorted user again.
    QCOMPARE(w->Context().UserName, std::string("Bea"));
    // A saved path counts as a chosen file, so the start button is enabled at once.
    QVERIFY(Button(*w, 1022)->isEnabled());
    QCOMPARE(Status(*w, 0), std::string("Choose name for Database Export File (or use default) and press Start Button"));
}

void WindowTest::exitReportsPrefsItCannotSave() {
    UiFixture f;
    f.AddUser("Ada");
    // A folder in the way that holds a file, so it cannot be replaced.
    std::filesystem::create_directories(f.program / "Prefs.dat/keep");
    auto w = f.OpenWindow();
    // Clears any boxes from start-up so only the exit's report is compared.
    f.boxes.clear();
    QTest::mouseClick(Button(*w, 2), Qt::LeftButton);
    QVERIFY(w->Ended());
    const std::string text = "Unable to save options to file: " + (f.program / "Prefs.dat") + "    \n";
    QCOMPARE(f.Boxes(), std::vector<std::string>{"CKinloomPCDlg::OnExit: " + text});
    // The same text also goes to the log file.
    QVERIFY(ReadFile(f.program / "Logfile.txt").find(text) != std::string::npos);
}

void WindowTest::missingInstallLibraryEndsStartUp() {
    UiFixture f;
    WriteFile(f.program / "Prefs.dat", "0\t0\t0\t500\t0\t0\t0\t0\t0\t\tOld");
    ScratchDir noLibrary;
    // Built directly with an empty folder for the library, so the install library cannot be found.
    CKinloomPCDlg w(f.program.path(), noLibrary.path());
    // Start-up returns false and ends the window.
    QVERIFY(!w.OnInitDialog());
    QVERIFY(w.Ended());
    QCOMPARE(f.Boxes(), std::vector<std::string>{
                            "KinloomPCDlg: Error: InstAide.dll not found!\nRe-install the Kinloom application."});
    // Preferences had been read, so leaving writes them back. The empty path
    // of the old line let the name move up into the path's place; it names
    // no file, so the path stays empty and the name falls back to GenDB.
    QCOMPARE(ReadFile(f.program / "Prefs.dat"), std::string("0\t0\t0\t500\t0\t0\t0\t0\t0\t\tGenDB"));

    // A store without its users file: the library's message, and the
    // program ends too when the offer to add a user is declined.
    UiFixture g;
    g.yes = false;
    // This fixture adds no user, so the store has no users file at all.
    CKinloomPCDlg w2(g.program.path(), BinDir());
    QVERIFY(!w2.OnInitDialog());
    QVERIFY(w2.Ended());
    QCOMPARE(g.boxes.size(), size_t(1));
    // The library's text for its error code, followed by the offer, which the fixture declines.
    QCOMPARE(g.boxes[0].text, ErrorCodeText(-519) + "\nAdd a HotSync user now?");

    // A users file that exists but cannot be read: its reason, and no offer
    // to start a new one over it.
    UiFixture h;
    // A directory in place of USERS.DAT makes reading fail with the system's reason.
    std::filesystem::create_directories(h.desktop / "USERS.DAT");
    auto w3 = h.OpenWindow();
    QVERIFY(w3->Ended());
    QCOMPARE(h.Boxes(), std::vector<std::string>{"KinloomPCDlg: Error: Installation Aide, cannot read USERS.DAT: "
                                                 "Is a directory\nThe file " + h.desktop.path() +
                                                 "USERS.DAT was left as it is.\n"});
    // No name prompt appears, so nothing can overwrite the unreadable entry.
    QVERIFY(h.textPrompts.empty());
    // The directory is left exactly as it was.
    QVERIFY(std::filesystem::is_directory(h.desktop / "USERS.DAT"));
}

void WindowTest::firstStartOffersToAddAUser() {
    // An empty store: the message with the offer, a name the library
    // refuses, then one it takes. Start-up goes on with that user selected.
    {
        UiFixture f;
        // Ninth field 3 is a user index beyond any user that will exist.
        WriteFile(f.program / "Prefs.dat", "0\t0\t0\t500\t0\t0\t0\t0\t3\t\tOld");   // a saved user index of 3
        // The fixture gives the typed texts to the name prompts in order: first a name the library
        // refuses, then one it takes.
        f.typedTexts = {"../escape", "Ann Lee"};
        auto w = f.OpenWindow();
        QVERIFY(!w->Ended());
        QCOMPARE(f.Boxes(), (std::vector<std::string>{
                                "KinloomPCDlg: Error: Installation Aide, unable to locate USERS.DAT!\n"
                                "Add a HotSync user with Kinloom's install tool.\n\nAdd a HotSync user now?",
                                "KinloomPCDlg: Error: Installation Aide, invalid user name!\n"}));
        // The first box is a yes/no warning, which the fixture answers yes.
        QCOMPARE(f.boxes[0].kind, BoxKind::YesNoWarning);
        QCOMPARE(f.textPrompts.size(), size_t(2));
        // The second prompt opens with the refused name already filled in, ready to be edited.
        QCOMPARE(f.textPrompts[1].text, QString("../escape"));   // the refused name, to mend
        auto* users = qobject_cast<QComboBox*>(w->Control(1061));
        // The one user created is selected even though the saved index pointed at 3.
        QCOMPARE(users->count(), 1);
        QCOMPARE(users->currentText(), QString("Ann Lee"));
        QCOMPARE(w->Context().UserName, std::string("Ann Lee"));
        QCOMPARE(w->Context().UserInstallDir, f.UserInstallDir("Ann Lee"));
        QVERIFY(FileExists(f.UserInstallDir("Ann Lee")));
        // The refused name created nothing outside the store.
        QVERIFY(!FileExists(f.desktop.path() + "escape"));
    }
    // A users file without users gets the same offer.
    {
        UiFixture f;
        // An empty USERS.DAT counts as a store without users.
        WriteFile(f.desktop / "USERS.DAT", "");
        f.typedTexts = {"Bo"};
        auto w = f.OpenWindow();
        QVERIFY(!w->Ended());
        QCOMPARE(w->Context().UserName, std::string("Bo"));
    }
    // Declining the offer, or canceling the name prompt, ends start-up as
    // the message alone did; nothing is registered.
    for (bool offerAccepted : {false, true}) {
        UiFixture f;
        f.yes = offerAccepted;
        auto w = f.OpenWindow();
        QVERIFY(w->Ended());
        QCOMPARE(f.boxes.size(), size_t(1));
        QCOMPARE(f.textPrompts.size(), size_t(offerAccepted ? 1 : 0));
        QCOMPARE(w->Context().FatalFlag, 1);
        // No users file is created in either case.
        QVERIFY(!FileExists(f.desktop / "USERS.DAT"));
    }
}

void WindowTest::fileArgumentIsChosenAtStartUp() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    const std::string path = f.WriteGedcom();
    // Handled the same way as a file named on the command line.
    w->ChooseGedcomFile(path);
    QCOMPARE(Edit(*w, 1001)->text().toStdString(), path);
    QCOMPARE(w->Model().Options.GedcomPath, path);
    // Choosing the file enables the start button and moves the status to its next instruction.
    QVERIFY(Button(*w, 1022)->isEnabled());
    QCOMPARE(Status(*w, 0), std::string("Choose name for Database Export File (or use default) and press Start Button"));
}

void WindowTest::changingThePathAfterARunRemovesThePanel() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    w->SetStages(FakeStages());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    QVERIFY(w->Panel());
    // The fake stages' source name reaches label 1021.
    QCOMPARE(qobject_cast<QLabel*>(w->Control(1021))->text(), QString("Test Source"));

    // Editing the path by hand after a run removes the panel and clears the result labels.
    Type(Edit(*w, 1001), "x");
    QVERIFY(w->Panel() == nullptr);
    // All four result labels of the finished run are now empty.
    for (int id : {1016, 1019, 1021, 1025}) QVERIFY(qobject_cast<QLabel*>(w->Control(id))->text().isEmpty());
    QCOMPARE(Status(*w, 0), std::string("Choose name for Database Export File (or use default) and press Start Button"));
}

void WindowTest::dataWarningsOfferTheErrorLog() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    RunStages stages = FakeStages();
    auto parse = stages.Parse;
    // Wraps the fake parse stage so the run ends with two data warnings.
    stages.Parse = [parse](RunContext& ctx) {
        Counters.Warnings = 2;
        return parse(ctx);
    };
    w->SetStages(stages);
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

    // The only box is the data warning; the fixture's yes opens the error log.
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].caption, std::string("GEDCOM Data Warning"));
    QVERIFY(f.boxes[0].text.find(f.program / "ErrLog.txt") != std::string::npos);
    QCOMPARE(f.opened.size(), size_t(1));
    // The log is opened as a local file URL.
    QCOMPARE(f.opened[0], QUrl::fromLocalFile(QString::fromStdString(f.program / "ErrLog.txt")));

    // A viewer that cannot be started is reported with the file's path.
    f.boxes.clear();
    f.launchWorks = false;
    // The overwrite question comes first, then the warning again; this time opening the log fails.
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);   // Yes to overwrite, then the prompt
    // The last box names the error log's path after the failure text.
    QCOMPARE(f.Boxes().back(), "File Open Error: Could not open File.\n" + (f.program / "ErrLog.txt"));
    QCOMPARE(f.boxes.back().kind, BoxKind::Error);
}

void WindowTest::helpAboutWebAndInstallToolLaunches() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();

    QTest::mouseClick(Button(*w, 1053), Qt::LeftButton);
    // The help viewer exists, is shown, and holds the help text.
    QVERIFY(w->Help() && w->Help()->isVisible());
    QVERIFY(w->Help()->Browser()->toPlainText().contains("Converting a family tree"));

    // Both link buttons open the project's page and say so.
    QTest::mouseClick(Button(*w, 1054), Qt::LeftButton);
    QTest::mouseClick(Button(*w, 1052), Qt::LeftButton);
    // Each link button records one open of the same page, and neither raises a box.
    QCOMPARE(f.opened.size(), size_t(2));
    QCOMPARE(f.opened[0], QUrl("https://www.kinloom.example/"));
    QCOMPARE(f.opened[1], QUrl("https://www.kinloom.example/"));
    QVERIFY(f.boxes.empty());
    for (int id : {1054, 1052}) QVERIFY(w->Control(id)->toolTip().contains("https://www.kinloom.example/"));
    // Without a browser the address is shown.
    f.launchWorks = false;
    QTest::mouseClick(Button(*w, 1054), Qt::LeftButton);
    QTest::mouseClick(Button(*w, 1052), Qt::LeftButton);
    QCOMPARE(f.Boxes(), (std::vector<std::string>{
                            "CKinloomPCDlg::OnWebSite: Could not open Web Page.\nhttps://www.kinloom.example/",
                            "CKinloomPCDlg::OnPurchasePage: Could not open Web Page.\nhttps://www.kinloom.example/"}));
    f.boxes.clear();
    f.launchWorks = true;

    // The install tool button starts a program from the binary folder, with the user name as one
    // argument.
    QTest::mouseClick(Button(*w, 1072), Qt::LeftButton);
    QCOMPARE(f.started.size(), size_t(1));
    QCOMPARE(f.started[0].first, QString::fromStdString(BinDir() + "instapp-window"));
    QCOMPARE(f.started[0].second, (QStringList{"--user=Ada"}));
    f.launchWorks = false;
    QTest::mouseClick(Button(*w, 1072), Qt::LeftButton);
    // A failed start of the tool is reported in a box.
    QCOMPARE(f.Boxes(), std::vector<std::string>{"CKinloomPCDlg::OnDblist: Error: could not open Install Tool  "});

    // The about item of the window's menu opens the modal about box.
    QAction* about = w->findChild<QAction*>("AboutMenuItem");
    QVERIFY(about);
    QCOMPARE(about->text(), QString("&About Kinloom"));
    bool aboutShown = false;
    // A zero timeout fires inside the modal loop that trigger below enters, so it can inspect and
    // accept the box.
    QTimer::singleShot(0, w.get(), [&] {
        auto* box = qobject_cast<AboutDlg*>(QApplication::activeModalWidget());
        aboutShown = box && box->windowTitle() == "About Kinloom";
        if (box) box->accept();
    });
    // Returns only after the timer has accepted the about box.
    about->trigger();
    QVERIFY(aboutShown);

    // The about box states the licence, not a reservation of rights.
    AboutDlg box(w.get());
    QStringList texts;
    for (QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.join("\n").contains("GPL-3.0-or-later"));
    QVERIFY(!texts.join("\n").contains("All rights reserved"));
}

void WindowTest::installToolGetsTheUserAsOneArgument() {
    // A name that the toolkit would take for one of its own options when it
    // stood alone.
    UiFixture f;
    // A user name that starts with a dash.
    f.AddUser("-reverse");
    auto w = f.OpenWindow();
    QCOMPARE(w->Context().UserName, std::string("-reverse"));
    QTest::mouseClick(Button(*w, 1072), Qt::LeftButton);
    QCOMPARE(f.started.size(), size_t(1));
    // Glued into a single --user= argument, so it cannot be read as an option.
    QCOMPARE(f.started[0].second, (QStringList{"--user=-reverse"}));
}

// A close request during a run is refused and no preferences are written. The same request after
// the run ends the window and saves them.
void WindowTest::closingDuringARunIsRefused() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    w->SetStages(EndlessStages());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    bool stillOpen = false;
    QTimer::singleShot(100, w.get(), [&] {
        // 100 ms into the endless run, the close is refused and the window stays open.
        w->close();
        stillOpen = w->isVisible() && !w->Ended();
        // Cancels the run so the click below can return.
        w->OnCancelRun();
    });
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    QVERIFY(stillOpen);
    // The refused close wrote no preferences.
    QVERIFY(!FileExists(f.program / "Prefs.dat"));
    // Now that no run is active, closing ends the window and saves the preferences.
    w->close();
    QVERIFY(w->Ended());
    QVERIFY(FileExists(f.program / "Prefs.dat"));
}

void WindowTest::theRealStagesConvertTheSample() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    const std::string sample = f.program / "sample.ged";
    // The real sample is copied into the program folder from the source tree, whose path is set at
    // build time.
    WriteFile(sample, ReadFile(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged"));
    Edit(*w, 1001)->setText(QString::fromStdString(sample));
    Edit(*w, 1028)->setText("Sample");
    // Declines the offer to view the error log that a data warning brings.
    f.yes = false;   // no view of ErrLog.txt
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

    // Any box allowed here must begin with the data-warning caption; rfind at position 0 is a
    // prefix test.
    for (const auto& box : f.Boxes()) QVERIFY2(box.rfind("GEDCOM Data Warning", 0) == 0, box.c_str());
    QCOMPARE(Status(*w, 0), std::string("Processing successful... do a HotSync to transfer database(s) to handheld device"));
    QVERIFY(FileExists(f.UserInstallDir("Ada") + "Sample-Lore.pdb"));
    QVERIFY(!FileExists(f.program / "Sample-Lore.pdb"));
    QCOMPARE(w->Panel()->PercentLabel()->text(), QString("100%"));
    QVERIFY(Counters.Individuals > 0);
    // The total-lines label matches the line count the real stages produced.
    QCOMPARE(qobject_cast<QLabel*>(w->Control(1025))->text(), QString::number(Counters.TotalLines));
    QVERIFY(!qobject_cast<QLabel*>(w->Control(1016))->text().isEmpty());
    QVERIFY(QString::fromStdString(Status(*w, 1)).startsWith("Est. Database Size: "));
    // The real stages also leave no temporary files.
    for (int i = 0; i < TmpErrLog; ++i) QVERIFY2(!FileExists(TempFilePath(w->Context(), i)), TempFileTable[i].Name);
}

void WindowTest::installToolListsAndRemovesWaitingDatabases() {
    UiFixture f;
    f.AddUser("Bea");
    f.AddUser("Ada");
    // Two databases are waiting for the second user, of 2048 bytes and 1 byte.
    WriteFile(f.UserInstallDir("Bea") + "Tree-Lore.pdb", std::string(2048, 'x'));
    WriteFile(f.UserInstallDir("Bea") + "GenDB-Lore.pdb", "x");

    // The tool is built from the binary folder, where its library is found.
    InstallToolWindow tool(BinDir());
    QVERIFY(tool.Open());
    QCOMPARE(tool.Users()->count(), 2);
    QCOMPARE(tool.Users()->itemText(0), QString("Ada"));
    // The first sorted user is selected first and has no waiting files.
    QCOMPARE(tool.Files()->topLevelItemCount(), 0);
    tool.SelectUser("Bea");
    QCOMPARE(tool.Files()->topLevelItemCount(), 2);
    // Files are listed sorted, so GenDB comes before Tree.
    QCOMPARE(tool.Files()->topLevelItem(0)->text(0), QString("GenDB-Lore.pdb"));

    tool.Files()->setCurrentItem(tool.Files()->topLevelItem(1));
    QVERIFY(tool.RemoveButton()->isEnabled());
    f.yes = false;
    // Declining the removal question keeps the file.
    QTest::mouseClick(tool.RemoveButton(), Qt::LeftButton);
    QVERIFY(FileExists(f.UserInstallDir("Bea") + "Tree-Lore.pdb"));
    f.yes = true;
    // The item is selected again before the second click, which the fixture answers yes.
    tool.Files()->setCurrentItem(tool.Files()->topLevelItem(1));
    QTest::mouseClick(tool.RemoveButton(), Qt::LeftButton);
    QVERIFY(!FileExists(f.UserInstallDir("Bea") + "Tree-Lore.pdb"));
    // One waiting file remains after the removal.
    QCOMPARE(tool.Files()->topLevelItemCount(), 1);

    // Adding a user returns 0 on success and selects the new user.
    QCOMPARE(tool.AddUser("Cy"), 0);
    QCOMPARE(tool.Users()->currentText(), QString("Cy"));

    // Without the install library the window says so and stays usable.
    ScratchDir empty;
    InstallToolWindow broken(empty.path());
    // Opening fails in a folder without the library.
    QVERIFY(!broken.Open());
    // The message equals the library's text for its error code.
    QCOMPARE(broken.Message()->text().toStdString() + "\n", ErrorCodeText(-1205) + "\n");
}

void WindowTest::aShortRunShowsItsCountersAndTime() {
    // A run over long before the panel's first tick: the panel still shows
    // what the run counted, also what changed after its last step, and the
    // time it took; so does a run that failed.
    for (bool fatal : {false, true}) {
        UiFixture f;
        f.AddUser("Ada");
        auto w = f.OpenWindow();
        // Fatal stages or fake ones, with the same two wrappers in both cases.
        RunStages stages = fatal ? FatalStages() : FakeStages(5);
        auto database = stages.Database;
        // Families and sources are set before the database stage runs, which the fatal stages
        // never reach.
        stages.Database = [database](RunContext& ctx) {
            Counters.Families = 9;
            Counters.Sources = 4;
            return database(ctx);
        };
        auto parse = stages.Parse;
        stages.Parse = [parse](RunContext& ctx) {
            Counters.Repositories = 2;
            return parse(ctx);
        };
        w->SetStages(stages);
        Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
        QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);

        ProgressPanel* panel = w->Panel();
        QVERIFY(panel);
        // Refreshing has stopped, so the values below come from the final copy made at the end of
        // the run.
        QVERIFY(!panel->Refreshing());
        QCOMPARE(panel->Value(1025)->text(), QString::number(Counters.TotalLines));
        QCOMPARE(panel->Value(1042)->text(), QString("2"));
        // A run this short shows zero minutes and zero seconds.
        QCOMPARE(panel->ElapsedLabel()->text(), QString("00:00"));
        if (fatal) {
            // In the fatal case only the values set before the failure are checked.
            QCOMPARE(panel->Value(1040)->text(), QString("0"));   // the database stage never ran
            continue;
        }
        // These numbers come from the fake stages, except 9 and 4, which come from the wrapper.
        QCOMPARE(panel->Value(1035)->text(), QString("500"));
        QCOMPARE(panel->Value(1038)->text(), QString("35"));
        QCOMPARE(panel->Value(1037)->text(), QString("35"));
        QCOMPARE(panel->Value(1039)->text(), QString("15"));
        QCOMPARE(panel->Value(1040)->text(), QString("9"));
        QCOMPARE(panel->Value(1041)->text(), QString("4"));
        QCOMPARE(panel->Value(1036)->text(), QString("0"));
    }
}

void WindowTest::viewFollowsTheQueuedDatabase() {
    UiFixture f;
    f.AddUser("Ada");
    f.AddUser("Bea");
    WriteFile(f.UserInstallDir("Bea") + "Old-Lore.pdb", "x");
    auto w = f.OpenWindow();
    // Disabled at first: the selected user has no GenDB database waiting, even though the other
    // user has one.
    QPushButton* view = Button(*w, 1095);
    QVERIFY(!view->isEnabled());
    Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
    w->SetStages(FakeStages());
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    const std::string queued = f.UserInstallDir("Ada") + "GenDB-Lore.pdb";
    // After a run the new database is queued and View turns on.
    QVERIFY(view->isEnabled());
    QCOMPARE(w->QueuedDatabase(), queued);

    // A canceled run and a failed one leave the queued database, and View.
    bool offDuringRun = false;
    w->SetStages(EndlessStages());
    // 50 ms into the endless run, View must be off; then the run is canceled.
    QTimer::singleShot(50, w.get(), [&] {
        offDuringRun = !view->isEnabled();
        w->OnCancelRun();
    });
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);   // Yes to overwrite
    QCOMPARE(Status(*w, 0), std::string("Processing canceled by user"));
    QVERIFY(offDuringRun);
    QVERIFY(view->isEnabled());
    w->SetStages(FatalStages());
    QTest::mouseClick(Button(*w, 1022), Qt::LeftButton);
    QCOMPARE(Status(*w, 0), std::string("Fatal Error found during processing"));
    QVERIFY(view->isEnabled());
    QTest::mouseClick(view, Qt::LeftButton);
    // View starts a program with the queued database path as its only argument.
    QCOMPARE(f.started.back().second, QStringList{QString::fromStdString(queued)});

    // It follows the database name and the user.
    Edit(*w, 1028)->setText("Old");
    // The first user has no database under the name Old, so View turns off.
    QVERIFY(!view->isEnabled());
    qobject_cast<QComboBox*>(w->Control(1061))->setCurrentIndex(1);   // Bea
    // Switching to the user who has Old-Lore.pdb turns View on again.
    QVERIFY(view->isEnabled());
    QCOMPARE(w->QueuedDatabase(), f.UserInstallDir("Bea") + "Old-Lore.pdb");
    Edit(*w, 1028)->setText("GenDB");
    QVERIFY(!view->isEnabled());
}

void WindowTest::firstStartWithoutAStoreWelcomes() {
    // No store folder at all: a welcome, not an error; then the name prompt.
    UiFixture f;
    const std::string store = f.desktop.path() + "never/made";
    ::setenv("KINLOOM_PALM_DESKTOP", store.c_str(), 1);
    f.typedTexts = {"Ann Lee"};
    auto w = f.OpenWindow();
    QVERIFY(!w->Ended());
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].caption, std::string("Kinloom"));
    // A plain yes/no welcome, not a warning, with the offer to add a user.
    QCOMPARE(f.boxes[0].kind, BoxKind::YesNo);
    QVERIFY(f.boxes[0].text.find("Kinloom queues each database") != std::string::npos);
    QVERIFY(f.boxes[0].text.find("Add one now?") != std::string::npos);
    // The welcome text contains no error wording.
    QVERIFY(f.boxes[0].text.find("Error") == std::string::npos);
    QCOMPARE(f.textPrompts.size(), size_t(1));
    QCOMPARE(f.textPrompts[0].title, QString("Add HotSync User"));
    QCOMPARE(w->Context().UserName, std::string("Ann Lee"));
    // Accepting creates the store folder and the new user's install folder.
    QVERIFY(FileExists(store + "/Ann Lee/Install/"));

    // Declined, the program ends as before, and nothing is made.
    UiFixture g;
    const std::string none = g.desktop.path() + "none";
    ::setenv("KINLOOM_PALM_DESKTOP", none.c_str(), 1);
    g.yes = false;
    auto w2 = g.OpenWindow();
    QVERIFY(w2->Ended());
    QCOMPARE(g.boxes.size(), size_t(1));
    QCOMPARE(g.boxes[0].caption, std::string("Kinloom"));
    // Declining creates no store folder.
    QVERIFY(!std::filesystem::exists(none));
}

void WindowTest::textPromptIsWideEnoughForItsTitle() {
    for (const QString& title : {QString("Add HotSync User"), QString("A much longer title for a text prompt here")}) {
        // Fields in order: no parent, the title, the label, and empty starting text.
        const TextRequest request{nullptr, title, "HotSync user name:", QString()};
        const std::unique_ptr<QInputDialog> dialog = MakeTextDialog(request);
        dialog->show();
        QApplication::processEvents();
        QFont bold = dialog->font();
        bold.setBold(true);
        // The title's width is measured in the bold form of the dialog's font.
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(title);
        // Room for the title beside the window's icon and three buttons.
        QVERIFY2(dialog->width() >= titleWidth + 4 * 24, qPrintable(title));
        // The dialog's window title is the requested title.
        QCOMPARE(dialog->windowTitle(), title);
        dialog->reject();
    }
}

void WindowTest::fileDialogOpensInTheFolderOfTheLastFile() {
    UiFixture f;
    f.AddUser("Ada");
    ScratchDir trees, databases;
    // The absolute path is compared, since that is the form the dialog directory is recorded in.
    const QString treesDir = QDir(QString::fromStdString(trees.path())).absolutePath();
    {
        auto w = f.OpenWindow();
        // Nothing chosen yet: the home folder.
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        // Nothing chosen yet: the dialog opens in the home folder.
        QCOMPARE(f.fileDialogs.back().directory, QDir::homePath());
        // A file in the program's own folder does not take the dialog there.
        Edit(*w, 1001)->setText(QString::fromStdString(f.WriteGedcom()));
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        QCOMPARE(f.fileDialogs.back().directory, QDir::homePath());
        // The folder of the file chosen last, a family tree or a database.
        WriteFile(trees / "tree.ged", "0 HEAD\n0 TRLR\n");
        f.chosenFile = QString::fromStdString(trees / "tree.ged");
        // The first click picks tree.ged; the second records the folder the dialog opened in.
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        QCOMPARE(f.fileDialogs.back().directory, treesDir);
        // A database path is chosen without the file existing; only its folder matters.
        f.chosenFile = QString::fromStdString(databases / "Tree-Lore.pdb");
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        f.chosenFile.clear();   // canceled
        // A canceled dialog keeps the last folder, which is the database's folder.
        QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
        QCOMPARE(f.fileDialogs.back().directory, QDir(QString::fromStdString(databases.path())).absolutePath());
        // Exiting saves the GEDCOM path for the next session.
        QTest::mouseClick(Button(*w, 2), Qt::LeftButton);
    }
    // The next session starts in the folder of the saved GEDCOM file.
    auto w = f.OpenWindow();
    // The saved path is the tree file, so the next session opens in its folder, not in the
    // database's.
    QTest::mouseClick(Button(*w, 1002), Qt::LeftButton);
    QCOMPARE(f.fileDialogs.back().directory, treesDir);
}

void WindowTest::commandLineHelpVersionAndUnknownOptions() {
    // --help and --version answer without a display (where a window could
    // not even be made); a mistake is refused before the window opens.
    ScratchDir state;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no X or Wayland display set, the xcb cases below would fail if a window were made
    // before answering.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The state folder is redirected to a scratch folder so any file written could be detected.
    env.insert("XDG_STATE_HOME", QString::fromStdString(state.path()));
    struct Case {
        QStringList args;
        const char* platform;
        int exitCode;
        const char* out;
        const char* err;
    };
    // Help and version use xcb without a display and exit 0. The mistakes use offscreen and exit
    // 64, naming the bad argument on stderr.
    const Case cases[] = {
        {{"--help"}, "xcb", 0, "Usage: kinloom [OPTIONS] [FILE]", ""},
        {{"family.ged", "-h"}, "xcb", 0, "--version", ""},
        {{"--version"}, "xcb", 0, "kinloom 5.", ""},
        {{"--frobnicate"}, "offscreen", 64, "", "--frobnicate"},
        {{"-x", "family.ged"}, "offscreen", 64, "", "-x"},
        {{"one.ged", "two.ged"}, "offscreen", 64, "", "two.ged"},
    };
    for (const Case& c : cases) {
        QProcess p;
        // The platform is set per case before the process starts.
        env.insert("QT_QPA_PLATFORM", c.platform);
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(BinDir() + "kinloom"), c.args);
        // Each run gets up to 30 seconds.
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const QString what = c.args.join(' ') + "\nstdout: " + out + "\nstderr: " + err;
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == c.exitCode, qPrintable(what));
        QVERIFY2(out.contains(c.out), qPrintable(what));
        QVERIFY2(err.contains(c.err), qPrintable(what));
        // A refused command line prints nothing on stdout, and stderr points to --help.
        if (c.exitCode != 0) QVERIFY2(out.isEmpty() && err.contains("--help"), qPrintable(what));
    }
    // Nothing was written: no run log, no preferences.
    QVERIFY(QDir(QString::fromStdString(state.path())).isEmpty());
}

// Creates the application and runs every slot of WindowTest.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
