#pragma once
// Everything the windows ask of the desktop outside themselves: message
// boxes, the open-file dialog and launching documents or programs. Each goes
// through a hook that a test may set to answer without a person; an unset
// hook uses the real dialog or launcher.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFont;
class QInputDialog;
class QMessageBox;
class QWidget;

// YesNo asks with a question icon, YesNoWarning with a warning icon.
enum class BoxKind { Plain, Warning, Error, YesNoWarning, YesNo };

struct BoxRequest {
    QWidget* owner = nullptr;
    std::string text;
    std::string caption;
    BoxKind kind = BoxKind::Plain;
};

struct TextRequest {
    QWidget* owner = nullptr;
    QString title;
    QString label;
    QString text;   // proposed text
};

struct OpenFileRequest {
    QWidget* owner = nullptr;
    QString title;
    QString directory;         // the folder the dialog opens in ("" for the toolkit's choice)
    QString proposedName;      // selected when it lies in directory
    QStringList filters;       // the choices, the first one selected
    QString defaultSuffix;
};

namespace UiHooks {
// Returns the answer of a Yes/No box (true for Yes); ignored for the others.
extern std::function<bool(const BoxRequest&)> MessageBox;
// Returns the chosen path, or an empty text when the dialog was canceled.
extern std::function<QString(const OpenFileRequest&)> OpenFileName;
// Returns the path chosen to save to, or an empty text when the dialog was
// canceled (the same request: Filters, DefaultSuffix, ProposedName).
extern std::function<QString(const OpenFileRequest&)> SaveFileName;
// Returns the text entered, or nothing when the dialog was canceled.
extern std::function<std::optional<QString>(const TextRequest&)> TextInput;
// Opens a document or web address with the desktop's default application.
extern std::function<bool(const QUrl&)> OpenUrl;
// Starts a program with its arguments, never through a shell.
extern std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
}  // namespace UiHooks

// Shows a message box; for the Yes/No kinds true means Yes.
bool ShowBox(QWidget* owner, const std::string& text, const std::string& caption, BoxKind kind);
// The box ShowBox shows.
std::unique_ptr<QMessageBox> MakeBox(QWidget* owner, const std::string& text, const std::string& caption,
                                     BoxKind kind);
QString AskOpenFileName(const OpenFileRequest& request);
// The save-file dialog: it asks before a file is replaced.
QString AskSaveFileName(const OpenFileRequest& request);
std::optional<QString> AskText(const TextRequest& request);
// The text prompt AskText shows, wide enough for its whole title.
std::unique_ptr<QInputDialog> MakeTextDialog(const TextRequest& request);
// The width a window needs for its title bar to show the whole title.
int TitleBarWidth(const QString& title, const QFont& font);
bool OpenDocument(const QUrl& url);
bool StartProgram(const QString& program, const QStringList& arguments);
