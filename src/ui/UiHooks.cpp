/*
 * Routes every dialog and launch the windows make through a UiHooks function when one is set, and
 * otherwise builds the real Qt dialog or calls the desktop or process launcher. Each public Ask,
 * Show, Open and Start function checks its hook first and returns the hook's answer unchanged, so
 * a test sees the same request the dialog would have got. The Make functions build dialogs without
 * showing them, so they can be inspected. The two file dialogs share their setup and their reading
 * of the result.
 */
#include "ui/UiHooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>

namespace UiHooks {
// Each hook starts empty, as a default-constructed std::function, so the real dialogs are used
// until something assigns one.
std::function<bool(const BoxRequest&)> MessageBox;
std::function<QString(const OpenFileRequest&)> OpenFileName;
std::function<QString(const OpenFileRequest&)> SaveFileName;
std::function<std::optional<QString>(const TextRequest&)> TextInput;
std::function<bool(const QUrl&)> OpenUrl;
std::function<bool(const QString&, const QStringList&)> StartProgram;
}  // namespace UiHooks

std::unique_ptr<QMessageBox> MakeBox(QWidget* owner, const std::string& text, const std::string& caption,
                                     BoxKind kind) {
    // Plain keeps no icon and the single OK button; only the two YesNo kinds get Yes and No
    // buttons.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (kind) {
    case BoxKind::Plain: break;
    case BoxKind::Warning: icon = QMessageBox::Warning; break;
    case BoxKind::Error: icon = QMessageBox::Critical; break;
    case BoxKind::YesNoWarning:
        icon = QMessageBox::Warning;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case BoxKind::YesNo:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    auto box = std::make_unique<QMessageBox>(icon, QString::fromStdString(caption), QString::fromStdString(text),
                                             buttons, owner);
    // Yes becomes the default button, so Enter answers Yes in both YesNo kinds.
    if (buttons & QMessageBox::Yes) box->setDefaultButton(QMessageBox::Yes);
    return box;
}

bool ShowBox(QWidget* owner, const std::string& text, const std::string& caption, BoxKind kind) {
    BoxRequest request{owner, text, caption, kind};
    if (UiHooks::MessageBox) return UiHooks::MessageBox(request);
    // exec returns the standard button that was pressed. An OK box never returns No, so every kind
    // yields true except a Yes/No box answered No.
    return MakeBox(owner, text, caption, kind)->exec() != QMessageBox::No;
}

// A file dialog of the request's folder, filters and default suffix, the
// first filter chosen.
static void SetUpFileDialog(QFileDialog& dialog, const OpenFileRequest& request, QFileDialog::AcceptMode mode) {
    // Open mode accepts only a file that exists; save mode accepts any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setAcceptMode(mode);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // The constructor was given the filters joined by ";;", so the first entry of the list is one
    // of the dialog's filters and can be selected by its text.
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters.front());
}

// The file chosen in the dialog, "" when it was canceled.
static QString ChosenFile(QFileDialog& dialog) {
    // A rejected dialog, or an accepted one with nothing selected, gives an empty string, which
    // the callers take as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
}

QString AskOpenFileName(const OpenFileRequest& request) {
    if (UiHooks::OpenFileName) return UiHooks::OpenFileName(request);
    QFileDialog dialog(request.owner, request.title, request.directory, request.filters.join(";;"));
    SetUpFileDialog(dialog, request, QFileDialog::AcceptOpen);
    if (!request.proposedName.isEmpty()) {
        // Selecting a path elsewhere would move the dialog to that folder.
        const QFileInfo proposed(request.proposedName);
        // With no directory, the toolkit picks the folder and the whole proposed path is selected.
        // With a directory, only a file lying in that very folder is selected, by its bare name,
        // and any other proposal is dropped. For example, directory "/data" and proposal
        // "/data/a.pdb" select "a.pdb".
        if (request.directory.isEmpty())
            dialog.selectFile(request.proposedName);
        else if (QFileInfo(request.directory).absoluteFilePath() == proposed.absolutePath())
            dialog.selectFile(proposed.fileName());
    }
    return ChosenFile(dialog);
}

QString AskSaveFileName(const OpenFileRequest& request) {
    if (UiHooks::SaveFileName) return UiHooks::SaveFileName(request);
    QFileDialog dialog(request.owner, request.title, request.directory, request.filters.join(";;"));
    SetUpFileDialog(dialog, request, QFileDialog::AcceptSave);
    // Unlike the open dialog, the proposed path is selected as given, whatever folder it lies in.
    if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
    return ChosenFile(dialog);
}

int TitleBarWidth(const QString& title, const QFont& font) {
    // Window managers draw titles in a bold face, often larger than the
    // dialog's; beside the title sit the window's icon and its buttons.
    QFont titleFont = font;
    titleFont.setBold(true);
    // For example, 10 pt becomes 12.5 pt and 16 px becomes 20 px. A font with neither size set
    // keeps its size.
    if (titleFont.pointSizeF() > 0) titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    else if (titleFont.pixelSize() > 0) titleFont.setPixelSize(titleFont.pixelSize() * 5 / 4);
    // Four slots of 32 px plus 24 px, 152 px added to the width of the title text.
    constexpr int IconAndButtons = 4 * 32 + 24;
    return QFontMetrics(titleFont).horizontalAdvance(title) + IconAndButtons;
}

std::unique_ptr<QInputDialog> MakeTextDialog(const TextRequest& request) {
    auto dialog = std::make_unique<QInputDialog>(request.owner);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(request.label);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(QLineEdit::Normal);
    dialog->setTextValue(request.text);
    // The dialog is only as wide as its label and box would make it, which
    // leaves the window manager too little room for the title; its layout
    // sets its size, so the box grows instead. (The size hint lays it out.)
    dialog->sizeHint();
    // The layout's margins are subtracted so that the edit box plus the margins comes to the title
    // bar width. A dialog without a layout counts no margins.
    const QMargins margins = dialog->layout() ? dialog->layout()->contentsMargins() : QMargins();
    // The first QLineEdit child is the text box; if none is found, the width stays as the dialog
    // set it.
    if (auto* edit = dialog->findChild<QLineEdit*>())
        edit->setMinimumWidth(TitleBarWidth(request.title, dialog->font()) - margins.left() - margins.right());
    return dialog;
}

std::optional<QString> AskText(const TextRequest& request) {
    if (UiHooks::TextInput) return UiHooks::TextInput(request);
    const std::unique_ptr<QInputDialog> dialog = MakeTextDialog(request);
    // A cancel gives nullopt, so callers can tell it apart from an accepted empty text.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->textValue();
}

bool OpenDocument(const QUrl& url) {
    if (UiHooks::OpenUrl) return UiHooks::OpenUrl(url);
    // openUrl's result is passed on: false when the desktop could not open the address.
    return QDesktopServices::openUrl(url);
}

bool StartProgram(const QString& program, const QStringList& arguments) {
    if (UiHooks::StartProgram) return UiHooks::StartProgram(program, arguments);
    // The program runs detached and is not waited for; the result only says whether it started.
    return QProcess::startDetached(program, arguments);
}
