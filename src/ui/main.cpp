// The application object: the dialogs' look, the program's folders, the
// main window shown until the user leaves it.
//     kinloom [--help] [--version] [FILE]
// FILE, a GEDCOM file, is chosen in the window at start-up (the desktop's
// "Open with" passes it). --help and --version answer before the toolkit
// starts, so they need no display and open no window; the toolkit then takes
// its own options out (-platform, -style ...), and anything else that looks
// like an option is refused before the window opens.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "run/Logs.h"
#include "run/ProgramPaths.h"
#include "ui/KinloomPCDlg.h"
#include "ui/UiHooks.h"

namespace {

constexpr int ExitUsage = 64;

// True when the arguments ask for the help or the version (options end at "--").
bool Asks(int argc, char** argv, std::initializer_list<const char*> names) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return false;
        for (const char* name : names)
            if (arg == name) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Opens the Kinloom window, which converts a family tree (GEDCOM 5.5, 5.5.1 or 7.x, or a "
                 "GEDZIP archive) into a handheld database (NAME-Lore.pdb) and queues it for a HotSync "
                 "user's next HotSync.",
                 "kinloom"};
    const std::string version = std::string("kinloom ") + KINLOOM_VERSION;
    cli.set_version_flag("--version", version);
    std::string fileArgument;
    cli.add_option("FILE", fileArgument, "The GEDCOM file or GEDZIP archive (.gdz) to choose at start-up");
    cli.footer("The standard options of Qt programs (such as -platform) are accepted too.");
    if (Asks(argc, argv, {"--help", "-h"})) {
        std::cout << cli.help();
        return 0;
    }
    if (Asks(argc, argv, {"--version"})) {
        std::cout << version << "\n";
        return 0;
    }

    QApplication app(argc, argv);
    // What the toolkit left: the file, or a mistake.
    {
        std::vector<std::string> words;
        for (const QString& arg : QApplication::arguments()) words.push_back(arg.toLocal8Bit().toStdString());
        std::vector<const char*> args;
        for (const std::string& word : words) args.push_back(word.c_str());
        try {
            cli.parse(int(args.size()), args.data());
        } catch (const CLI::ParseError& e) {
            const int rc = cli.exit(e);
            return rc == 0 ? 0 : ExitUsage;
        }
    }
    QApplication::setApplicationName("Kinloom");
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName("example.kinloom.Kinloom");
    ApplyDialogLook();

    // The file argument is made absolute before the working folder changes.
    const QString file =
        fileArgument.empty() ? QString() : QFileInfo(QString::fromLocal8Bit(fileArgument)).absoluteFilePath();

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
