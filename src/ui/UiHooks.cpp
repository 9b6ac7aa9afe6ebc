#include "ui/UiHooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

namespace UiHooks {
std::function<bool(const BoxRequest&)> MessageBox;
std::function<QString(const OpenFileRequest&)> OpenFileName;
std::function<std::optional<QString>(const TextRequest&)> TextInput;
std::function<bool(const QUrl&)> OpenUrl;
std::function<bool(const QString&, const QStringList&)> StartProgram;
}  // namespace UiHooks

bool ShowBox(QWidget* owner, const std::string& text, const std::string& caption, BoxKind kind) {
    BoxRequest request{owner, text, caption, kind};
    if (UiHooks::MessageBox) return UiHooks::MessageBox(request);

    const QString body = QString::fromStdString(text);
    const QString title = QString::fromStdString(caption);
    switch (kind) {
    case BoxKind::YesNoWarning:
        return QMessageBox::warning(owner, title, body, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    case BoxKind::Warning:
        QMessageBox::warning(owner, title, body);
        return true;
    case BoxKind::Error:
        QMessageBox::critical(owner, title, body);
        return true;
    case BoxKind::Plain: {
        QMessageBox box(QMessageBox::NoIcon, title, body, QMessageBox::Ok, owner);
        box.exec();
        return true;
    }
    }
    return false;
}

QString AskOpenFileName(const OpenFileRequest& request) {
    if (UiHooks::OpenFileName) return UiHooks::OpenFileName(request);
    QFileDialog dialog(request.Owner, request.Title, QString(), request.Filters.join(";;"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.Filters.isEmpty()) dialog.selectNameFilter(request.Filters.front());
    if (!request.ProposedName.isEmpty()) dialog.selectFile(request.ProposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
}

std::optional<QString> AskText(const TextRequest& request) {
    if (UiHooks::TextInput) return UiHooks::TextInput(request);
    bool ok = false;
    QString text = QInputDialog::getText(request.Owner, request.Title, request.Label, QLineEdit::Normal,
                                         request.Text, &ok);
    if (!ok) return std::nullopt;
    return text;
}

bool OpenDocument(const QUrl& url) {
    if (UiHooks::OpenUrl) return UiHooks::OpenUrl(url);
    return QDesktopServices::openUrl(url);
}

bool StartProgram(const QString& program, const QStringList& arguments) {
    if (UiHooks::StartProgram) return UiHooks::StartProgram(program, arguments);
    return QProcess::startDetached(program, arguments);
}
