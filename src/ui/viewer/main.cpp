// The database viewer: shows a database written by Kinloom, as the handheld
// would, before it goes to the handheld.
//     kinloom-view [FILE.pdb]

#include <QApplication>
#include <QCommandLineParser>

#include "ui/ViewerWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("kinloom-view");
    QApplication::setApplicationVersion(KINLOOM_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Shows a Kinloom database: its name index, people, families and sources.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("FILE.pdb", "The database to open.", "[FILE.pdb]");
    parser.process(app);

    ViewerWindow window;
    window.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) window.OpenDatabase(files.front());
    return app.exec();
}
