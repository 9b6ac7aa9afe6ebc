#pragma once
// The main window: the GEDCOM file, the database name, the HotSync user and
// the content options, the Start, Cancel and Exit buttons, help, the install
// tool and the web links, the status bar and, during a run, the progress
// panel. It is the window side of a conversion run.

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "app/InstallLib.h"
#include "app/LibraryStartUp.h"
#include "app/OptionsModel.h"
#include "app/RunConversion.h"
#include "app/StartConversion.h"
#include "run/RunContext.h"
#include "run/RunView.h"
#include "ui/HelpViewer.h"

class AboutDlg;
class HoverBitmapButton;
class ProgressPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class StatusBar;

// The dialogs' background and text colours for the whole application.
void ApplyDialogLook();

class CKinloomPCDlg : public QDialog, public RunView, public OptionsForm {
    Q_OBJECT
public:
    // programDir: logs, preferences, temp files (ends in '/'); libraryDir:
    // the folder of the install library (ends in '/'). The install tool's
    // window is found beside the running program.
    CKinloomPCDlg(const std::string& programDir, const std::string& libraryDir, QWidget* parent = nullptr);
    ~CKinloomPCDlg() override;

    // The start-up sequence. False when it ended the program (after its
    // message); the window is then closed and must not be shown.
    bool OnInitDialog();

    // Puts path in the GEDCOM path box, as if typed (the program's file
    // argument).
    void ChooseGedcomFile(const std::string& path);

    void OnStart();
    void OnBrowse();
    // The folder the file dialog opens in.
    QString BrowseFolder() const;
    void OnCancelRun();
    void OnExit();
    void OnUserChange(int index);
    void OnHelpMain();
    void OnDblist();
    // Opens the chosen user's queued database of the name in the box in the
    // viewer.
    void OnView();
    void OpenInViewer(const std::string& path);
    // The database of that name waiting in the chosen user's install folder,
    // "" when there is none.
    std::string QueuedDatabase() const;
    void OnWebSite();
    void OnPurchasePage();
    void OnAbout();

    // RunView.
    void SetStatusText(int stringId) override;
    void SetStatusDetail(const std::string& text) override;
    void ShowProgressPanel() override;
    void SetProgressRange(uint32_t steps) override;
    void StepProgressBar() override;
    void SetStageText(const std::string& text) override;
    void MarkStageFatal() override;
    void SetGedcomDetails(const std::string& version, const std::string& date, const std::string& source,
                          uint32_t totalLines) override;
    void EnableInputs(bool enable) override;
    void SetCancelEnabled(bool enable) override;
    void PumpMessages() override;
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void FocusGedcomPath() override;
    void RepaintProgress() override;
    void RunEnded() override;
    bool ShowFile(const std::string& path) override;

    // OptionsForm.
    void ShowWarning(const std::string& text, const std::string& caption) override;
    void ShowControls(const OptionControls& controls, OptionControl caretTo) override;
    void GedcomPathChanged() override;

    // The stages a run goes through (the real ones unless replaced).
    void SetStages(const RunStages& stages) { stages_ = stages; }

    RunContext& Context() { return ctx_; }
    OptionsModel& Model() { return model_; }
    InstallLibrary& Library() { return library_; }
    // A control of the main window by its id (the picture and the "Lines in
    // File:" label have none); null for an unknown id.
    QWidget* Control(int id) const;
    ProgressPanel* Panel() const { return panel_; }
    StatusBar* Status() const { return status_; }
    HelpViewer* Help() const { return help_; }
    // True once the program has been ended (OnExit ran).
    bool Ended() const { return ended_; }
    // The id of the system-menu's about item.
    static constexpr int AboutMenuId = 16;
    // The run asks for the window's events every few lines; they are
    // dispatched at most once in this many milliseconds of work, which keeps
    // the window and Cancel prompt while the run itself loses little time to
    // the event loop and to painting. The progress bar's steps wait for the
    // next dispatch too, so the bar is drawn once per dispatch, not at every
    // step. 0 dispatches (and draws) at every call, as the window did before
    // (the window benchmark compares both).
    static int PumpIntervalMs;
    // The run's calls of PumpMessages, and those that dispatched events.
    uint64_t PumpCount() const { return pumps_; }
    uint64_t DispatchCount() const { return dispatches_; }

public slots:
    void reject() override;

private:
    void CreateControls();
    void BindSignals();
    void RegisterTooltips();
    void SetButtonPictures();
    void DestroyPanel();
    // Opens the project's web page; a failure names the address.
    void OpenWebPage(const char* caption);
    // View is on whenever there is a queued database to show.
    void UpdateViewButton();
    void CaretToEnd(QLineEdit* edit);
    void EndProgram();
    int FetchUserDirectory();
    // The user list, the chosen user and its folder as the start-up found them.
    void ShowUsers(const LibraryStartUp& start);
    // The no-user message with the offer to add one, then the name prompt
    // until the install library takes the name. False when the user
    // declined or the user could not be added (after its message).
    bool OfferFirstUser(int code, std::string& added);

    std::string libraryDir_;
    RunContext ctx_;
    OptionsModel model_;
    InstallLibrary library_;
    RunStages stages_;
    std::string prefsPath_;
    std::string palmDesktopDir_;
    std::string lastChosen_;   // the file last chosen in the file dialog
    int userCount_ = 0;
    bool statusReady_ = false;
    bool prefsLoaded_ = false;
    bool running_ = false;
    QElapsedTimer lastDispatch_;
    // Steps of the progress bar not drawn yet.
    int pendingSteps_ = 0;
    void ShowPendingSteps();
    uint64_t pumps_ = 0;
    uint64_t dispatches_ = 0;
    bool ended_ = false;
    bool showingControls_ = false;
    bool inputsEnabled_ = true;
    int shownStatusId_ = 0;
    ConversionOptions shownRecord_;
    QIcon programIcon_;

    std::map<int, QWidget*> controls_;
    QLineEdit* gedcomPath_ = nullptr;
    QLineEdit* maxNote_ = nullptr;
    QLineEdit* databaseName_ = nullptr;
    QComboBox* users_ = nullptr;
    QLabel* details_[4] = {};
    StatusBar* status_ = nullptr;
    ProgressPanel* panel_ = nullptr;
    QPointer<HelpViewer> help_;
};
