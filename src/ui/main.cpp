// The application object: the dialogs' look, the program's folders, the
// main window shown until the user leaves it.
//     kinloom [FILE]
// FILE, a GEDCOM file, is chosen in the window at start-up (the desktop's
// "Open with" passes it).

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <unistd.h>

#include "run/Logs.h"
#include "run/ProgramPaths.h"
#include "ui/KinloomPCDlg.h"
#include "ui/UiHooks.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kinloom");
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName("example.kinloom.Kinloom");
    ApplyDialogLook();

    // The file argument is made absolute before the working folder changes.
    // (QApplication has already taken its own options out.)
    const QStringList arguments = QApplication::arguments();
    const QString file = arguments.size() > 1 ? QFileInfo(arguments.at(1)).absoluteFilePath() : QString();

    const std::string libraryDir = InstallLibraryDir();
    const std::string programDir = DefaultProgramDir();
    if (programDir.empty()) {
        // Neither HOME, the password database nor XDG_STATE_HOME names a
        // folder for the run log.
        ShowBox(nullptr, "Problem opening Logfile.txt    \nNo home folder is known: set HOME or XDG_STATE_HOME.",
                "CKinloomPCDlg::OnInitDialog", BoxKind::Error);
        return 1;
    }
    MakeDirectories(programDir);
    // The program's folder is the working directory of the whole run.
    if (::chdir(programDir.c_str()) != 0) {
        // Every file is addressed through programDir anyway.
    }

    {
        CKinloomPCDlg dlg(programDir, libraryDir);
        if (dlg.OnInitDialog()) {
            if (!file.isEmpty()) dlg.ChooseGedcomFile(file.toStdString());
            dlg.exec();
        }
    }
    CloseRunLog();
    return 0;
}
