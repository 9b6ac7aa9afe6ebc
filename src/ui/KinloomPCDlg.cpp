/*
 * Builds the main conversion dialog from a table of controls laid out in dialog units and links it
 * to an options model (model_), a run context (ctx_) and an install library (library_). Edits and
 * check boxes push user changes into the model, and the model pushes whole states back through
 * ShowControls, whose own setText calls are kept out of the model by showingControls_.
 * OnInitDialog has to run after construction: it fills the model, makes the status bar, opens the
 * run log, loads preferences and starts the library, and it ends the program on failure. During a
 * run, the conversion calls the progress, status and message methods here; progress steps are
 * batched and flushed on pumps and before boxes.
 */
#include "ui/KinloomPCDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <algorithm>
#include <cstdio>

#include "app/InstallStore.h"
#include "run/Helpers.h"
#include "run/Logs.h"
#include "run/ProgramPaths.h"
#include "run/RunFileNames.h"
#include "ui/AboutDlg.h"
#include "ui/DialogUnits.h"
#include "ui/GroupBox.h"
#include "ui/HelpViewer.h"
#include "ui/HoverBitmapButton.h"
#include "ui/ProgressPanel.h"
#include "ui/StatusBar.h"
#include "ui/UiConfig.h"
#include "ui/UiHooks.h"
#include "ui/UiStrings.h"

namespace {

// Shared by the application palette and the status bar background.
const QColor DialogGrey(198, 198, 198);

// The first start's question, before any HotSync user exists.
const char* const WelcomeText =
    "Welcome to Kinloom!\n\n"
    "Kinloom queues each database it makes for a HotSync user, so that the user's next HotSync "
    "carries it to the handheld. There is no HotSync user yet.\n\n"
    "Add one now?";

enum class Kind { Group, Edit, Button, Label, Combo, Check };

// One control of the main window, with position and size in dialog units. An id of -1 marks the
// one label that is not kept in controls_.
struct ControlDef {
    int id;
    Kind type;
    const char* text;
    int x, y, w, h;
};

// The layout of the main window in dialog units. Group boxes come first so
// that they lie beneath the controls they frame.
const ControlDef Layout[] = {
    {1014, Kind::Group, "Source GEDCOM File", 7, 82, 232, 36},
    {1078, Kind::Group, "Database Export File", 7, 124, 232, 36},
    {1015, Kind::Group, "GEDCOM File Details", 7, 165, 232, 58},
    {1062, Kind::Group, "Options", 244, 82, 199, 141},
    {1001, Kind::Edit, "", 13, 96, 203, 12},
    {1002, Kind::Button, "", 218, 94, 19, 16},
    {1071, Kind::Label, "Enter Name for Database (max. 6 characters):", 13, 140, 150, 8},
    {1028, Kind::Edit, "", 167, 138, 49, 12},
    {1072, Kind::Button, "", 218, 136, 19, 16},
    {1017, Kind::Label, "GEDCOM Version:", 14, 176, 60, 8},
    {1016, Kind::Label, "", 78, 176, 141, 8},
    {1018, Kind::Label, "Date Created:", 14, 187, 45, 8},
    {1019, Kind::Label, "", 78, 187, 141, 8},
    {1020, Kind::Label, "Data Source:", 14, 198, 43, 8},
    {1021, Kind::Label, "", 78, 198, 141, 8},
    {-1, Kind::Label, "Lines in File:", 14, 209, 40, 8},
    {1025, Kind::Label, "", 78, 209, 141, 8},
    {1055, Kind::Label, "HotSync User:", 252, 95, 48, 8},
    {1061, Kind::Combo, "", 301, 93, 138, 120},
    {1008, Kind::Check, "Exclude Source data", 252, 109, 83, 10},
    {1009, Kind::Check, "Exclude Repository data", 252, 121, 94, 10},
    {1010, Kind::Check, "Exclude Notes", 252, 133, 62, 10},
    {1007, Kind::Label, "Maximum characters per Note (35,000 max):", 265, 143, 144, 8},
    {1011, Kind::Edit, "", 410, 141, 27, 12},
    {1012, Kind::Check, "Insert TITL (Title) in an individual's name", 252, 154, 143, 10},
    {1077, Kind::Check, "Exclude REFN Tags", 252, 166, 182, 10},
    {1079, Kind::Check, "Exclude LDS Ordinance Tags", 252, 178, 182, 10},
    {1086, Kind::Check, "Insert space character before CONC line", 252, 190, 182, 10},
    {1022, Kind::Button, "Start", 7, 228, 55, 16},
    {1091, Kind::Button, "Cancel", 67, 228, 55, 16},
    {2, Kind::Button, "Exit", 127, 228, 55, 16},
    {1095, Kind::Button, "View", 187, 228, 55, 16},
    {1054, Kind::Button, "", 297, 227, 23, 18},
    {1053, Kind::Button, "", 321, 227, 23, 18},
    {1093, Kind::Button, "", 345, 227, 23, 18},
    {1052, Kind::Button, "", 391, 227, 52, 18},
};

// Every id must be in Layout: each one is looked up with controls_[id] and dereferenced without a
// check.
const int TabOrder[] = {1001, 1002, 1028, 1072, 1061, 1008, 1009, 1011, 1012, 1077,
                        1079, 1086, 1022, 2,    1095, 1093, 1091, 1010, 1052, 1053, 1054};

// The controls EnableInputs switches, in its order.
const int InputControls[] = {1062, 1061, 1008, 1009, 1010, 1011, 1007, 1012, 1077, 1055, 1001,
                             1014, 1022, 1002, 2,    1093, 1078, 1071, 1028, 1072, 1079, 1086};

// Pictures of the bitmap buttons: normal, hovered, disabled, default, frame, offset.
struct ButtonPictures {
    // Passed to SetBitmaps in this order. A Hovered of 0 makes hover draw the normal picture.
    int Id, Normal, Hovered, Disabled, Default, DrawBorder, Offset;
};
// The first six buttons have no text and draw a frame on hover. Start, Cancel, Exit and View have
// hovered and default pictures, with no frame and no offset.
const ButtonPictures Pictures[] = {
    {1002, 242, 0, 244, 0, 1, 1},     {1072, 249, 0, 250, 0, 1, 1},     {1052, 258, 0, 259, 0, 1, 1},
    {1054, 255, 0, 256, 0, 1, 1},     {1053, 245, 0, 246, 0, 1, 1},     {1093, 247, 0, 248, 0, 1, 1},
    {1022, 235, 238, 241, 236, 0, 0}, {1091, 235, 238, 241, 236, 0, 0}, {2, 235, 238, 241, 236, 0, 0},
    {1095, 235, 238, 241, 236, 0, 0},
};

// Compares every field one by one. ShowControls uses it to tell whether the record changed since
// it was last shown.
bool SameRecord(const ConversionOptions& a, const ConversionOptions& b) {
    return a.ExcludeSources == b.ExcludeSources && a.ExcludeRepositories == b.ExcludeRepositories &&
           a.ExcludeNotes == b.ExcludeNotes && a.InsertTitleInName == b.InsertTitleInName &&
           a.GedcomPath == b.GedcomPath && a.MaxNoteText == b.MaxNoteText && a.DatabaseName == b.DatabaseName &&
           a.ExcludeRefn == b.ExcludeRefn && a.ExcludeLdsOrdinances == b.ExcludeLdsOrdinances &&
           a.SpaceBeforeConc == b.SpaceBeforeConc && a.UserIndex == b.UserIndex &&
           a.MaxNoteChars == b.MaxNoteChars;
}

// During a run, boxes belong to whatever window is active, such as the progress panel; with none
// active, they belong to the fallback.
QWidget* FocusOwner(QWidget* fallback) {
    QWidget* active = QApplication::activeWindow();
    return active ? active : fallback;
}

}  // namespace

// Affects the whole application: a grey palette with black text, grey disabled input fields and
// the dialog font.
void ApplyDialogLook() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, DialogGrey);
    pal.setColor(QPalette::Button, DialogGrey);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(128, 128, 128));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    pal.setColor(QPalette::Disabled, QPalette::Base, DialogGrey);
    QApplication::setPalette(pal);
    QApplication::setFont(DialogFont());
}

// ctx_ points back at this dialog and at library_. SetCurrentView registers this dialog as the
// view that other code reaches through CurrentView.
CKinloomPCDlg::CKinloomPCDlg(const std::string& programDir, const std::string& libraryDir, QWidget* parent)
    : QDialog(parent), libraryDir_(libraryDir), stages_(DefaultStages()) {
    setObjectName("CKinloomPCDlg");
    ctx_.ProgramDir = programDir;
    ctx_.OsDescription = MakeOsDescription();
    ctx_.View = this;
    ctx_.Library = &library_;
    model_.SetForm(this);
    SetCurrentView(this);

    setWindowTitle("Kinloom");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addFile(QString(":/bitmaps/icon-%1.png").arg(size));
    programIcon_ = icon;
    setFont(DialogFont());
    const DialogUnits du(font());
    // 450 by 259 dialog units, turned into pixels by the font's metrics, so the window scales with
    // the font.
    setFixedSize(du.X(450), du.Y(259));
    // Controls come first because BindSignals looks them up in controls_.
    CreateControls();
    BindSignals();
}

CKinloomPCDlg::~CKinloomPCDlg() {
    DestroyPanel();
    // Clears the current view only if it still refers to this dialog.
    if (&CurrentView() == this) SetCurrentView(nullptr);
    CloseRunLog();
}

void CKinloomPCDlg::CreateControls() {
    const DialogUnits du(font());

    auto* logo = new QLabel(this);
    logo->setObjectName("Logo");
    const QPixmap picture(":/bitmaps/206.png");
    logo->setPixmap(picture);
    // A picture control takes the size of its bitmap.
    logo->setGeometry(du.X(10), du.Y(6), picture.isNull() ? du.X(147) : picture.width(),
                      picture.isNull() ? du.Y(68) : picture.height());

    // Creation order follows the table, and later widgets stack above earlier ones.
    for (const ControlDef& def : Layout) {
        QWidget* w = nullptr;
        const QRect r = du.Rect(def.x, def.y, def.w, def.h);
        switch (def.type) {
        case Kind::Group: w = new GroupBox(def.text, this); break;
        case Kind::Label: w = new QLabel(def.text, this); break;
        case Kind::Check: w = new QCheckBox(def.text, this); break;
        case Kind::Edit: {
            auto* edit = new QLineEdit(this);
            w = edit;
            break;
        }
        case Kind::Button: {
            auto* button = new HoverBitmapButton(def.text, this);
            w = button;
            break;
        }
        case Kind::Combo: {
            auto* combo = new QComboBox(this);
            // The table's height is the open drop-down. For example, 195 px high, a 24 px closed
            // combo and 13 px rows give (195 - 24) / 15 = 11 visible items.
            combo->setMaxVisibleItems(std::max(1, (r.height() - combo->sizeHint().height()) /
                                                      std::max(1, combo->fontMetrics().height() + 2)));
            w = combo;
            break;
        }
        }
        // The closed combo is 12 dialog units plus 2 pixels high, whatever height the table gives.
        if (def.type == Kind::Combo)
            w->setGeometry(r.x(), r.y(), r.width(), du.Y(12) + 2);
        else
            w->setGeometry(r);
        // A check box or label whose text is wider than its place in this
        // font grows to the right (controls made later lie on top of it), a
        // check box up to the edge of the Options frame.
        if ((def.type == Kind::Check || def.type == Kind::Label) && w->sizeHint().width() > r.width()) {
            int grown = w->sizeHint().width();
            // The Options frame starts at x 244 and is 199 wide, so its right edge is 443. Check
            // boxes stop 4 units inside it.
            if (def.type == Kind::Check) grown = std::min(grown, du.X(443 - 4) - r.x());
            w->resize(grown, r.height());
        }
        // Only controls with positive ids can be found by id; the one -1 label is named
        // LinesLabel.
        if (def.id > 0) {
            w->setObjectName(QString("id%1").arg(def.id));
            controls_[def.id] = w;
        } else {
            w->setObjectName("LinesLabel");
        }
        if (def.type == Kind::Label || def.type == Kind::Group) w->setFocusPolicy(Qt::NoFocus);
    }

    gedcomPath_ = static_cast<QLineEdit*>(controls_[1001]);
    databaseName_ = static_cast<QLineEdit*>(controls_[1028]);
    databaseName_->setMaxLength(6);
    maxNote_ = static_cast<QLineEdit*>(controls_[1011]);
    maxNote_->setMaxLength(6);
    // Only digits, with empty text allowed, up to six characters.
    maxNote_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), maxNote_));
    users_ = static_cast<QComboBox*>(controls_[1061]);
    const int detailIds[4] = {1016, 1019, 1021, 1025};
    // Same order as SetGedcomDetails: version, date, source, line count.
    for (int i = 0; i < 4; ++i) details_[i] = static_cast<QLabel*>(controls_[detailIds[i]]);

    auto* start = static_cast<HoverBitmapButton*>(controls_[1022]);
    // Set before the Attach loop below, so Start is the only button that draws its default
    // picture.
    start->setDefault(true);
    // Stays off until ShowControls passes startEnabled while the inputs are enabled.
    start->setEnabled(false);
    controls_[1091]->setEnabled(false);
    // View opens the database of the name in the box that waits for the
    // chosen user's HotSync.
    controls_[1095]->setEnabled(false);
    controls_[1095]->setToolTip("View the database waiting for this user's HotSync");

    QWidget* previous = nullptr;
    // Only listed controls take focus by Tab, and they are chained in list order.
    for (int id : TabOrder) {
        QWidget* w = controls_[id];
        w->setFocusPolicy(Qt::StrongFocus);
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
    for (auto& [id, w] : controls_) {
        if (auto* b = qobject_cast<HoverBitmapButton*>(w)) b->Attach();
    }
}

void CKinloomPCDlg::BindSignals() {
    auto button = [this](int id) { return static_cast<HoverBitmapButton*>(controls_[id]); };
    connect(button(1022), &QPushButton::clicked, this, [this] { OnStart(); });
    connect(button(1002), &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(button(1091), &QPushButton::clicked, this, [this] { OnCancelRun(); });
    connect(button(2), &QPushButton::clicked, this, [this] { OnExit(); });
    connect(button(1053), &QPushButton::clicked, this, [this] { OnHelpMain(); });
    connect(button(1072), &QPushButton::clicked, this, [this] { OnDblist(); });
    connect(button(1095), &QPushButton::clicked, this, [this] { OnView(); });
    connect(button(1054), &QPushButton::clicked, this, [this] { OnWebSite(); });
    connect(button(1052), &QPushButton::clicked, this, [this] { OnPurchasePage(); });
    connect(button(1093), &QPushButton::clicked, this, [this] { OnAbout(); });
    connect(users_, &QComboBox::currentIndexChanged, this, [this](int index) { OnUserChange(index); });

    const std::pair<int, OptionControl> boxes[] = {
        {1008, OptionControl::ExcludeSources},    {1009, OptionControl::ExcludeRepositories},
        {1010, OptionControl::ExcludeNotes},      {1012, OptionControl::InsertTitleInName},
        {1077, OptionControl::ExcludeRefn},       {1079, OptionControl::ExcludeLdsOrdinances},
        {1086, OptionControl::SpaceBeforeConc},
    };
    for (const auto& [id, box] : boxes) {
        const OptionControl which = box;
        // clicked fires only for user action, so setChecked in ShowControls does not call back
        // into the model.
        connect(static_cast<QCheckBox*>(controls_[id]), &QCheckBox::clicked, this,
                [this, which](bool checked) { model_.SetCheck(which, checked); });
    }
    const std::pair<QLineEdit*, OptionControl> edits[] = {
        {gedcomPath_, OptionControl::GedcomPath},
        {maxNote_, OptionControl::MaxNote},
        {databaseName_, OptionControl::DatabaseName},
    };
    for (const auto& [edit, box] : edits) {
        const OptionControl which = box;
        // textChanged also fires for setText, which is why this checks showingControls_.
        connect(edit, &QLineEdit::textChanged, this, [this, which](const QString& text) {
            if (!showingControls_) model_.SetText(which, text.toStdString());
        });
    }
}

// Unlike controls_[id], an unknown id gives null and adds no entry.
QWidget* CKinloomPCDlg::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- start-up

bool CKinloomPCDlg::OnInitDialog() {
    // 1. The controls show the record's defaults.
    model_.Fill();

    // 2. The about item. This toolkit has no system menu, so the item sits in
    // the window's context menu.
    const QString aboutText = UiString(101);
    if (!aboutText.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        auto* about = new QAction(aboutText, this);
        about->setObjectName("AboutMenuItem");
        // The data tag identifies this action as the about item.
        about->setData(AboutMenuId);
        connect(about, &QAction::triggered, this, [this] { OnAbout(); });
        addAction(separator);
        addAction(about);
        // The actions appear when the window is right-clicked.
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    // 3. The program icon.
    setWindowIcon(programIcon_);

    // 4, 5. The status bar.
    status_ = new StatusBar(this);
    if (!status_) {
        ShowBox(this, "Status Bar not created!", "", BoxKind::Plain);
        ctx_.FatalFlag = 1;
        EndProgram();
        return false;
    }
    status_->SetParts({440, 591, -1});
    status_->SetBackground(DialogGrey);
    status_->SetMinHeight(25);
    status_->show();
    // From here on, ShowControls may write part 0 of the status bar.
    statusReady_ = true;
    SetStatusText(IdsSelectFile);
    status_->SetText(2, UiString(IdsVersion));

    // 6, 7. Tooltips and pictures.
    RegisterTooltips();
    SetButtonPictures();

    // 8, 9. Preferences path and run log.
    prefsPath_ = ctx_.ProgramDir + PrefsFileName;
    if (!OpenRunLogAtStartUp(ctx_.ProgramDir)) {
        ShowBox(this, FormatText("Problem opening %s    ", RunLogName), "CKinloomPCDlg::OnInitDialog", BoxKind::Error);
        ctx_.FatalFlag = 1;
        EndProgram();
        return false;
    }

    // 10. Preferences.
    model_.LoadPreferences(ctx_.ProgramDir);
    // OnExit saves only after this point, so a failure before it cannot overwrite saved options
    // with defaults.
    prefsLoaded_ = true;

    // 11 - 15. Install library, users and the user's folder.
    LibraryStartRequest request;
    request.libraryDir = libraryDir_;
    // The user index saved by the last session.
    request.savedIndex = model_.Options.UserIndex;
    // Returns the added name, or nullopt when the user declined.
    request.offerFirstUser = [this](int code) -> std::optional<std::string> {
        std::string added;
        if (!OfferFirstUser(code, added)) return std::nullopt;
        return added;
    };
    const LibraryStartUp start = StartInstallLibrary(library_, request);
    if (start.loaded) palmDesktopDir_ = library_.PalmDesktopDir();
    // A declined first user ends the program without an error box. Any other failure is reported
    // after the users are shown.
    if (start.status == LibraryStartStatus::Declined) {
        ctx_.FatalFlag = 1;
        EndProgram();
        return false;
    }
    ShowUsers(start);
    if (start.status != LibraryStartStatus::Ready) {
        ReportErrorCode(start.code);
        ctx_.FatalFlag = 1;
        EndProgram();
        return false;
    }
    UpdateViewButton();
    FocusGedcomPath();
    return true;
}

void CKinloomPCDlg::ShowUsers(const LibraryStartUp& start) {
    // Signals are blocked, so OnUserChange does not run for the first index; ctx_ is filled from
    // the start-up result instead.
    model_.Options.UserIndex = start.UserIndex;
    ctx_.UserName = start.UserName;
    ctx_.UserInstallDir = start.UserInstallDir;
    QSignalBlocker block(users_);
    for (const auto& name : start.users) users_->addItem(QString::fromStdString(name));
    userCount_ = users_->count();
    users_->setCurrentIndex(start.shownIndex);
}

bool CKinloomPCDlg::OfferFirstUser(int code, std::string& added) {
    // On a machine where Kinloom has never kept a user, the store's folder does
    // not exist yet: that is a first start, not an error. A folder that exists
    // without its users file is reported as the library found it.
    const std::string& store = library_.PalmDesktopDir();
    // A first start means the store path is known and nothing exists there yet.
    const bool firstStart = !store.empty() && !QFileInfo::exists(QString::fromStdString(store));
    const bool offerTaken = firstStart
                                ? ShowBox(this, WelcomeText, "Kinloom", BoxKind::YesNo)
                                : ShowBox(this, ErrorCodeText(code) + "\nAdd a HotSync user now?", "KinloomPCDlg",
                                          BoxKind::YesNoWarning);
    if (!offerTaken) return false;
    TextRequest request{this, "Add HotSync User", "HotSync user name:", QString()};
    // Asks again only after a bad or too-long name, with the rejected name filled in; any other
    // failure gives up.
    for (;;) {
        std::optional<QString> name = AskText(request);
        if (!name) return false;
        const std::string user = name->toStdString();
        // The install library decides which names it takes.
        const int result = library_.AddUser(user);
        if (result == 0) {
            added = user;
            return true;
        }
        ShowBox(this, InstallStoreErrorText(result), "KinloomPCDlg", BoxKind::Warning);
        if (result != LibBadUserName && result != LibUserNameTooLong) return false;
        request.text = *name;
    }
}

int CKinloomPCDlg::FetchUserDirectory() {
    std::string dir;
    int code = library_.GetUserDirectory(ctx_.UserName, dir);
    if (code < 0) {
        QSignalBlocker block(users_);
        // On failure, the combo silently moves back to its first entry and the caller reports the
        // code.
        users_->setCurrentIndex(users_->count() > 0 ? 0 : -1);
        return code;
    }
    ctx_.UserInstallDir = InstallDirOf(dir);
    return 0;
}

void CKinloomPCDlg::RegisterTooltips() {
    // Tooltips for ids that have no control are skipped.
    for (const TooltipEntry& t : MainTooltips)
        if (QWidget* w = Control(t.controlId)) w->setToolTip(UiString(t.stringId));
}

void CKinloomPCDlg::SetButtonPictures() {
    for (const ButtonPictures& p : Pictures) {
        auto* b = static_cast<HoverBitmapButton*>(controls_[p.Id]);
        b->SetBitmaps(p.Normal, p.Hovered, p.Disabled, p.Default, p.DrawBorder, p.Offset);
    }
}

void CKinloomPCDlg::EndProgram() { OnExit(); }

// ---------------------------------------------------------------- handlers

void CKinloomPCDlg::OnStart() {
    // NameRefused puts the caret at the end of the database name so it can be corrected.
    const StartResult result = StartConversion(ctx_, model_, stages_);
    if (result == StartResult::NameRefused) {
        databaseName_->setFocus();
        CaretToEnd(databaseName_);
    }
    // Whatever the outcome: a run that failed or was canceled leaves the
    // database queued before it where it was.
    UpdateViewButton();
}

std::string CKinloomPCDlg::QueuedDatabase() const {
    const std::string& name = model_.Options.DatabaseName;
    // Returns an empty result when there is no name or no user folder, and also when no regular
    // file exists at the path.
    if (name.empty() || ctx_.UserInstallDir.empty()) return "";
    const std::string path = ctx_.UserInstallDir + DatabaseFileName(name);
    return IsRegularFile(path) ? path : std::string();
}

void CKinloomPCDlg::UpdateViewButton() {
    // Off while a run goes: the database may be replaced under the viewer.
    if (QWidget* view = Control(1095)) view->setEnabled(!running_ && !QueuedDatabase().empty());
}

void CKinloomPCDlg::ChooseGedcomFile(const std::string& path) {
    gedcomPath_->setText(QString::fromStdString(path));   // runs the path-change handler
    CaretToEnd(gedcomPath_);
}

void CKinloomPCDlg::OnBrowse() {
    OpenFileRequest request;
    request.owner = this;
    request.title = "Open GEDCOM File";
    request.filters = {"GEDCOM Files (*.ged *.gdz)", "Kinloom Databases (*.pdb)", "All Files (*)"};
    request.defaultSuffix = "ged";
    request.directory = BrowseFolder();
    request.proposedName = QString::fromStdString(model_.Options.GedcomPath);
    QString chosen = AskOpenFileName(request);
    // Only a real choice updates the folder that the next browse opens in.
    if (!chosen.isEmpty()) lastChosen_ = chosen.toStdString();
    FocusGedcomPath();
    // A database is opened in the viewer, not converted.
    if (chosen.endsWith(".pdb", Qt::CaseInsensitive)) {
        OpenInViewer(chosen.toStdString());
        return;
    }

    // A canceled dialog leaves the name it was opened with.
    const std::string path = (chosen.isEmpty() ? request.proposedName : chosen).toStdString();
    if (path.empty()) {
        // Nothing to show: Exchange just syncs the record with the controls.
        model_.Exchange();
        return;
    }
    const std::string trimmed = QString::fromStdString(path).trimmed().toStdString();
    // An unchanged path is not set again, so the path-change handler does not run for it.
    if (gedcomPath_->text().toStdString() != trimmed) {
        gedcomPath_->setText(QString::fromStdString(trimmed));   // runs the path-change handler
    }
    CaretToEnd(gedcomPath_);
    // The warning leaves the missing path in the box.
    if (!trimmed.empty() && !IsRegularFile(trimmed)) {
        ShowBox(this, FormatText("File %s does not exist    ", trimmed), "File Selection Error", BoxKind::Warning);
        activateWindow();
        CaretToEnd(gedcomPath_);
    }
}

QString CKinloomPCDlg::BrowseFolder() const {
    // The folder of the file chosen last: in the dialog, else the GEDCOM file
    // of the box (kept from the last session). The program's own folder of
    // logs and temporary files is no place to look for a family tree.
    const QString programDir = QDir(QString::fromStdString(ctx_.ProgramDir)).canonicalPath();
    // The last choice in this session comes before the saved path. Empty or relative paths are
    // skipped.
    for (const std::string* path : {&lastChosen_, &model_.Options.GedcomPath}) {
        const QString text = QString::fromStdString(*path).trimmed();
        if (text.isEmpty() || !QFileInfo(text).isAbsolute()) continue;
        const QFileInfo folder(QFileInfo(text).absolutePath());
        // Canonical paths let a linked or relative spelling of the program folder still match.
        if (folder.isDir() && folder.canonicalFilePath() != programDir) return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

void CKinloomPCDlg::OnCancelRun() {
    // The run sees the flag and stops; the panel is removed at once.
    ctx_.CancelFlag = 1;
    DestroyPanel();
}

void CKinloomPCDlg::OnExit() {
    // Exchange first, so the latest control text reaches the saved options.
    model_.Exchange();
    if (prefsLoaded_ && !model_.SavePreferences(ctx_.ProgramDir)) {
        // The options of this session would silently be lost.
        const std::string text = FormatText("Unable to save options to file: %s    \n", prefsPath_);
        ShowBox(this, text, "CKinloomPCDlg::OnExit", BoxKind::Warning);
        AddLogEntry(text);
    }
    DestroyPanel();
    ended_ = true;
    done(QDialog::Rejected);
}

void CKinloomPCDlg::reject() {
    // The window's close and cancel commands act like Exit, and like it they
    // do nothing while Exit is disabled (during a run).
    if (!controls_[2]->isEnabled()) {
        QApplication::beep();
        return;
    }
    OnExit();
}

void CKinloomPCDlg::OnUserChange(int index) {
    model_.Options.UserIndex = index;
    // Index -1 gives an empty user name.
    ctx_.UserName = users_->itemText(index).toStdString();
    int code = FetchUserDirectory();
    // With no user folder the program cannot queue a database, so it ends.
    if (code < 0) {
        ReportErrorCode(code);
        ctx_.FatalFlag = 1;
        OnExit();
        return;
    }
    UpdateViewButton();
}

void CKinloomPCDlg::OnHelpMain() {
    // Created once and reused on every Help click.
    if (!help_) help_ = new HelpViewer(this);
    if (!help_->Open(HelpStartPage)) {
        ShowBox(this, "Could not open Help File.", "CKinloomPCDlg::OnHelpMain", BoxKind::Warning);
        return;
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void CKinloomPCDlg::OnDblist() {
    // The install tool's window is a program beside this one.
    const QString program = QString::fromStdString(ExecutableDir()) + InstallToolProgram;
    // One argument: a name beginning with '-' must not be taken for an option
    // of the tool or of its toolkit.
    if (!StartProgram(program, {"--user=" + QString::fromStdString(ctx_.UserName)})) {
        ShowBox(this, "Error: could not open Install Tool  ", "CKinloomPCDlg::OnDblist", BoxKind::Error);
    }
}

void CKinloomPCDlg::OnView() {
    const std::string database = QueuedDatabase();
    if (!database.empty()) OpenInViewer(database);
}

void CKinloomPCDlg::OpenInViewer(const std::string& path) {
    const QString program = QString::fromStdString(ExecutableDir()) + ViewerProgram;
    if (!StartProgram(program, {QString::fromStdString(path)}))
        ShowBox(this, "Error: could not open the database viewer  ", "CKinloomPCDlg::OnView", BoxKind::Error);
}

// The caption tells which button failed.
void CKinloomPCDlg::OpenWebPage(const char* caption) {
    // Without a browser the address is shown, to be opened another way.
    if (!OpenDocument(QUrl(WebSiteAddress)))
        ShowBox(this, std::string("Could not open Web Page.\n") + WebSiteAddress, caption, BoxKind::Warning);
}

void CKinloomPCDlg::OnWebSite() { OpenWebPage("CKinloomPCDlg::OnWebSite"); }

void CKinloomPCDlg::OnPurchasePage() { OpenWebPage("CKinloomPCDlg::OnPurchasePage"); }

void CKinloomPCDlg::OnAbout() {
    AboutDlg about(this);
    about.exec();
}

// ---------------------------------------------------------------- options form

void CKinloomPCDlg::ShowWarning(const std::string& text, const std::string& caption) {
    ShowBox(this, text, caption, BoxKind::Warning);
}

void CKinloomPCDlg::ShowControls(const OptionControls& c, OptionControl caretTo) {
    // Set until the edits below are written, so their textChanged handlers do not call SetText.
    showingControls_ = true;
    const std::pair<int, bool> checks[] = {
        {1008, c.ExcludeSources}, {1009, c.ExcludeRepositories}, {1010, c.ExcludeNotes},
        {1012, c.InsertTitleInName}, {1077, c.ExcludeRefn}, {1079, c.ExcludeLdsOrdinances},
        {1086, c.SpaceBeforeConc},
    };
    for (const auto& [id, checked] : checks) static_cast<QCheckBox*>(controls_[id])->setChecked(checked);
    const std::pair<QLineEdit*, const std::string*> edits[] = {
        {gedcomPath_, &c.GedcomPath}, {maxNote_, &c.MaxNoteText}, {databaseName_, &c.DatabaseName}};
    for (const auto& [edit, text] : edits) {
        const QString value = QString::fromStdString(*text);
        // Only changed text is set, so the caret stays put and handlers do not fire without need.
        if (edit->text() != value) edit->setText(value);
    }
    // During a run these are left alone, so a model update cannot switch Start back on.
    if (inputsEnabled_) {
        maxNote_->setEnabled(c.maxNoteEnabled);
        controls_[1007]->setEnabled(c.maxNoteEnabled);
        controls_[1022]->setEnabled(c.startEnabled);
    }
    // Part 0 of the status bar follows an exchange only: one that changed the
    // record or the text to show. Showing states alone leaves it as it is.
    if (statusReady_ && (c.statusTextId != shownStatusId_ || !SameRecord(model_.Options, shownRecord_)))
        SetStatusText(c.statusTextId);
    shownStatusId_ = c.statusTextId;
    shownRecord_ = model_.Options;
    showingControls_ = false;
    // The database name may have changed.
    UpdateViewButton();

    if (caretTo == OptionControl::MaxNote) CaretToEnd(maxNote_);
    else if (caretTo == OptionControl::DatabaseName) CaretToEnd(databaseName_);
    else if (caretTo == OptionControl::GedcomPath) CaretToEnd(gedcomPath_);
}

void CKinloomPCDlg::GedcomPathChanged() {
    // A new path drops the previous run's panel and its file details.
    DestroyPanel();
    for (QLabel* label : details_) label->clear();
}

void CKinloomPCDlg::CaretToEnd(QLineEdit* edit) { edit->setCursorPosition(edit->text().size()); }

// ---------------------------------------------------------------- run view

void CKinloomPCDlg::SetStatusText(int stringId) {
    if (!status_) return;
    status_->SetText(0, UiString(stringId));
    status_->SetText(1, " ");
}

void CKinloomPCDlg::SetStatusDetail(const std::string& text) {
    if (status_) status_->SetText(1, QString::fromStdString(text));
}

void CKinloomPCDlg::ShowProgressPanel() {
    // A new run: its first pump dispatches at once.
    lastDispatch_.invalidate();
    pendingSteps_ = 0;
    pumps_ = 0;
    dispatches_ = 0;
    // One panel is reused across runs until DestroyPanel deletes it.
    if (!panel_) panel_ = new ProgressPanel(this);
    panel_->PrepareForRun();
    panel_->show();
    panel_->raise();
    panel_->repaint();
}

void CKinloomPCDlg::DestroyPanel() {
    // Steps are dropped even when there is no panel.
    pendingSteps_ = 0;
    if (!panel_) return;
    panel_->StopRefresh();
    delete panel_;
    panel_ = nullptr;
}

void CKinloomPCDlg::SetProgressRange(uint32_t steps) {
    // Steps counted so far are shown before the range changes, so they count against the old
    // range.
    ShowPendingSteps();
    if (panel_) panel_->SetProgressRange(steps);
}

void CKinloomPCDlg::StepProgressBar() {
    if (!panel_) return;
    // With a positive interval, steps only accumulate until the next flush.
    if (PumpIntervalMs > 0) ++pendingSteps_;
    else panel_->StepProgressBar();
}

void CKinloomPCDlg::ShowPendingSteps() {
    // For example, 37 steps counted between two pumps reach the bar in one call.
    if (panel_ && pendingSteps_ > 0) panel_->StepProgressBar(pendingSteps_);
    pendingSteps_ = 0;
}

void CKinloomPCDlg::SetStageText(const std::string& text) {
    if (panel_) panel_->SetStageText(QString::fromStdString(text));
}

void CKinloomPCDlg::MarkStageFatal() {
    if (panel_) panel_->MarkStageFatal();
}

void CKinloomPCDlg::RepaintProgress() {
    ShowPendingSteps();
    if (panel_) panel_->repaint();
}

void CKinloomPCDlg::RunEnded() {
    ShowPendingSteps();
    if (!panel_) return;
    panel_->StopRefresh();
    // The counters and the clock as the run left them: a run shorter than one
    // tick of the timer would otherwise show none of them.
    panel_->Refresh();
}

bool CKinloomPCDlg::ShowFile(const std::string& path) {
    return OpenDocument(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void CKinloomPCDlg::SetGedcomDetails(const std::string& version, const std::string& date,
                                     const std::string& source, uint32_t totalLines) {
    details_[0]->setText(QString::fromStdString(version));
    details_[1]->setText(QString::fromStdString(date));
    details_[2]->setText(QString::fromStdString(source));
    details_[3]->setText(QString::number(totalLines));
}

void CKinloomPCDlg::EnableInputs(bool enable) {
    inputsEnabled_ = enable;
    running_ = !enable;   // the run disables the inputs for as long as it runs
    for (int id : InputControls) {
        controls_[id]->setEnabled(enable);
        // Runs after 1011 and 1007, which come earlier in the list, have been switched on; it runs
        // once per enable.
        if (enable && id == 1055) model_.OnExcludeNotes();
    }
    UpdateViewButton();
}

void CKinloomPCDlg::SetCancelEnabled(bool enable) { controls_[1091]->setEnabled(enable); }

// Minimum milliseconds between event dispatches during a run; 0 dispatches on every pump and shows
// each step at once.
int CKinloomPCDlg::PumpIntervalMs = 50;

void CKinloomPCDlg::PumpMessages() {
    ++pumps_;
    // With calls 20 ms apart after a dispatch at 0, the calls at 20 and 40 return early and the
    // one at 60 dispatches. pumps_ counts every call.
    if (lastDispatch_.isValid() && lastDispatch_.elapsed() < PumpIntervalMs) return;
    ShowPendingSteps();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ++dispatches_;
    lastDispatch_.start();
}

void CKinloomPCDlg::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    // Pending steps are shown before the modal box holds the run.
    ShowPendingSteps();
    const BoxKind kind = icon == MessageIcon::Error     ? BoxKind::Error
                         : icon == MessageIcon::Warning ? BoxKind::Warning
                                                        : BoxKind::Plain;
    ShowBox(FocusOwner(this), text, caption, kind);
}

bool CKinloomPCDlg::AskYesNo(const std::string& text, const std::string& caption) {
    ShowPendingSteps();
    return ShowBox(this, text, caption, BoxKind::YesNoWarning);
}

void CKinloomPCDlg::FocusGedcomPath() {
    gedcomPath_->setFocus();
    CaretToEnd(gedcomPath_);
}
