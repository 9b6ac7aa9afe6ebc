// The install tool: lists the databases waiting for each HotSync user's next
// HotSync and takes them out again.
//     instapp-window [--user=NAME]

#include <QApplication>
#include <QCommandLineParser>

#include "run/ProgramPaths.h"
#include "ui/InstallToolWindow.h"
#include "ui/KinloomPCDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("instapp-window");
    ApplyDialogLook();

    QCommandLineParser parser;
    parser.setApplicationDescription("Databases waiting for the next HotSync");
    parser.addHelpOption();
    QCommandLineOption user("user", "Show this HotSync user first.", "name");
    parser.addOption(user);
    parser.process(app);

    InstallToolWindow window(InstallLibraryDir());
    window.Open();
    if (parser.isSet(user)) window.SelectUser(parser.value(user));
    window.show();
    return app.exec();
}
