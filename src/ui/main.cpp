// The application object: the dialogs' look, the program's folders, the
// main window shown until the user leaves it.

#include <QApplication>
#include <unistd.h>

#include "run/Logs.h"
#include "run/ProgramPaths.h"
#include "ui/KinloomPCDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kinloom");
    ApplyDialogLook();

    const std::string libraryDir = ExecutableDir();
    const std::string programDir = DefaultProgramDir();
    MakeDirectories(programDir);
    // The program's folder is the working directory of the whole run.
    if (::chdir(programDir.c_str()) != 0) {
        // Every file is addressed through programDir anyway.
    }

    {
        CKinloomPCDlg dlg(programDir, libraryDir);
        if (dlg.OnInitDialog()) dlg.exec();
    }
    CloseRunLog();
    return 0;
}
