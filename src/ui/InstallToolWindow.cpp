/*
 * Shows the users of an InstallStore and, for the chosen user, the files it reports as waiting in
 * that user's install folder. The constructor only builds widgets and connections. Open has to be
 * called to load the store; Refresh then fills the user combo and calls ShowFiles for the current
 * user. A change of user reruns ShowFiles. Remove asks for confirmation, calls the store and
 * relists, and a double-click starts the viewer program on the file. Store failures are negative
 * codes, and their text goes to the message label.
 */
#include "ui/InstallToolWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "run/ProgramPaths.h"
#include "ui/UiConfig.h"
#include "ui/UiHooks.h"

// The library folder is only stored here; Open reads it.
InstallToolWindow::InstallToolWindow(const std::string& libraryDir, QWidget* parent)
    : QWidget(parent, Qt::Window), libraryDir_(libraryDir) {
    setObjectName("InstallToolWindow");
    setWindowTitle("Kinloom Install Tool");
    setWindowIcon(QIcon(":/bitmaps/icon-32.png"));
    resize(460, 320);

    auto* header = new QLabel(this);
    header->setPixmap(QPixmap(":/bitmaps/249.png"));
    auto* intro = new QLabel("Databases waiting to be transferred at the next HotSync:", this);
    auto* top = new QHBoxLayout;
    top->addWidget(header);
    top->addWidget(intro, 1);

    users_ = new QComboBox(this);
    users_->setObjectName("Users");
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel("HotSync User:", this));
    userRow->addWidget(users_, 1);

    folder_ = new QLabel(this);
    folder_->setObjectName("Folder");
    // The folder path can be selected and copied, but not edited.
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    files_ = new QTreeWidget(this);
    files_->setObjectName("Files");
    files_->setColumnCount(2);
    files_->setHeaderLabels({"Database file", "Size"});
    files_->setRootIsDecorated(false);
    // Single selection, because RemoveSelected acts on the first selected row only.
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    message_ = new QLabel(this);
    message_->setObjectName("Message");
    message_->setWordWrap(true);

    remove_ = new QPushButton("Remove", this);
    remove_->setObjectName("Remove");
    refresh_ = new QPushButton("Refresh", this);
    add_ = new QPushButton("Add User...", this);
    add_->setObjectName("AddUser");
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove_);
    buttons->addWidget(refresh_);
    buttons->addWidget(add_);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(userRow);
    layout->addWidget(folder_);
    layout->addWidget(files_, 1);
    layout->addWidget(message_);
    layout->addLayout(buttons);

    // Refresh blocks this signal while it rebuilds the list, so ShowFiles runs once per rebuild.
    connect(users_, &QComboBox::currentIndexChanged, this, [this] { ShowFiles(); });
    connect(remove_, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(add_, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, "Add HotSync User", "User name:", QLineEdit::Normal,
                                                   QString(), &ok);
        // A canceled dialog or a blank name does nothing. Surrounding spaces are dropped before
        // the store sees the name.
        if (ok && !name.trimmed().isEmpty()) AddUser(name.trimmed());
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(files_, &QTreeWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!files_->selectedItems().isEmpty()); });
    connect(files_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { ViewFile(item); });
    files_->setToolTip("Double-click a database to view it");
    remove_->setEnabled(false);
}

void InstallToolWindow::ViewFile(QTreeWidgetItem* item) {
    if (!item || users_->currentIndex() < 0) return;
    std::string dir;
    // No folder for the user means the double-click does nothing and shows no message.
    if (store_.InstallDir(users_->currentText().toStdString(), dir) != 0) return;
    // For example, "/x/Install" and "a.pdb" join as "/x/Install/a.pdb".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const QString path = QString::fromStdString(dir) + item->text(0);
    // The path goes to the viewer as one argument, so spaces in it need no quoting.
    if (!StartProgram(QString::fromStdString(ExecutableDir()) + ViewerProgram, {path}))
        message_->setText("Could not open the database viewer.");
}

void InstallToolWindow::ShowError(int code) {
    message_->setText(QString::fromStdString(InstallStoreErrorText(code)).trimmed());
}

bool InstallToolWindow::Open() {
    int code = store_.Open(libraryDir_);
    // Only negative codes count as failure. After one, the user list, Refresh and Add stay
    // disabled for the life of the window.
    if (code < 0) {
        ShowError(code);
        users_->setEnabled(false);
        refresh_->setEnabled(false);
        add_->setEnabled(false);
        return false;
    }
    Refresh();
    return true;
}

void InstallToolWindow::SelectUser(const QString& name) {
    int index = users_->findText(name);
    // A name that is not in the list leaves the current selection unchanged.
    if (index >= 0) users_->setCurrentIndex(index);
}

void InstallToolWindow::Refresh() {
    // Does nothing until Open has loaded the store.
    if (!store_.IsOpen()) return;
    // Remembered so that the same user stays selected after the rebuild.
    const QString current = users_->currentText();
    std::vector<std::string> names;
    int code = store_.Users(names);
    {
        QSignalBlocker block(users_);
        users_->clear();
        for (const auto& n : names) users_->addItem(QString::fromStdString(n));
        int index = users_->findText(current);
        // If the previous user is gone, the first entry is selected; an empty list gives -1.
        users_->setCurrentIndex(index >= 0 ? index : (users_->count() > 0 ? 0 : -1));
    }
    // On failure the combo still holds whatever names came back, and the error stays in the
    // message label because ShowFiles is not run.
    if (code < 0) {
        ShowError(code);
        return;
    }
    message_->clear();
    if (names.empty()) message_->setText(QString::fromStdString(InstallStoreErrorText(ErrNoUsers)).trimmed());
    ShowFiles();
}

void InstallToolWindow::ShowFiles() {
    // Cleared first, so an early return leaves an empty list and a disabled Remove.
    files_->clear();
    folder_->clear();
    remove_->setEnabled(false);
    if (users_->currentIndex() < 0) return;
    const std::string user = users_->currentText().toStdString();
    std::string dir;
    // The folder line stays empty when the store has no folder for the user, but the waiting files
    // are still asked for.
    if (store_.InstallDir(user, dir) == 0) folder_->setText(QString::fromStdString(dir));
    std::vector<WaitingFile> waiting;
    int code = store_.Waiting(user, waiting);
    if (code < 0) {
        ShowError(code);
        return;
    }
    const QLocale locale;
    for (const WaitingFile& f : waiting) {
        auto* item = new QTreeWidgetItem(files_);
        item->setText(0, QString::fromStdString(f.name));
        // One decimal in 1024-based units; for example, 1536 bytes shows as 1.5 KB in an English
        // locale.
        item->setText(1, locale.formattedDataSize(static_cast<qint64>(f.size), 1, QLocale::DataSizeTraditionalFormat));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (waiting.empty()) message_->setText("Nothing is waiting for this user.");
    else message_->clear();
}

void InstallToolWindow::RemoveSelected() {
    const auto selected = files_->selectedItems();
    if (selected.isEmpty() || users_->currentIndex() < 0) return;
    const std::string user = users_->currentText().toStdString();
    // Only the first selected row, which single selection makes the only one.
    const std::string name = selected.front()->text(0).toStdString();
    if (!ShowBox(this, "Take " + name + " out of the Install folder of " + user + "?\nIt will not reach the handheld.",
                 "Remove Database", BoxKind::YesNoWarning))
        return;
    int code = store_.Remove(user, name);
    // Relisting comes before the error because ShowFiles rewrites the message label, which would
    // otherwise erase the error.
    ShowFiles();
    if (code < 0) ShowError(code);
}

int InstallToolWindow::AddUser(const QString& name) {
    int code = store_.AddUser(name.toStdString());
    if (code < 0) {
        ShowError(code);
        return code;
    }
    // Refresh rebuilds the list, then SelectUser moves to the new name. If that changes the index,
    // the signal runs ShowFiles for that user.
    Refresh();
    SelectUser(name);
    return 0;
}
