// Saves pictures of the windows in their typical states as PNG files:
//     ui_screenshots <output directory>
// main-idle, main-running, main-finished, main-fatal, about, install-tool,
// help.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/HelpViewer.h"
#include "ui/InstallToolWindow.h"
#include "ui/ProgressPanel.h"

namespace {

QString outDir;
int failures = 0;

void Save(QWidget* w, const char* name) {
    QApplication::processEvents();
    const QString path = outDir + "/" + name + ".png";
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

QString Gedcom(UiFixture& f) { return QString::fromStdString(f.WriteGedcom("Smith family.ged")); }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ApplyDialogLook();
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath() + "/screenshots";
    QDir().mkpath(outDir);

    UiFixture f;
    f.AddUser("Ada Lovelace");
    f.AddUser("Charles");
    {
        auto w = f.OpenWindow();
        Save(w.get(), "main-idle");

        // During a run: a parse that steps until it is canceled.
        qobject_cast<QLineEdit*>(w->Control(1001))->setText(Gedcom(f));
        w->SetStages(EndlessStages());
        QTimer::singleShot(900, w.get(), [&] {
            Counters.Warnings = 2;
            Counters.Names = 431;
            Counters.Individuals = 402;
            Counters.Events = 1250;
            Counters.Families = 150;
            Counters.Sources = 12;
            Counters.Repositories = 2;
            w->SetGedcomDetails("5.5", "12 MAR 2024", "Family Tree Maker", Counters.TotalLines);
            w->Panel()->Refresh();
            Save(w.get(), "main-running");
            w->OnCancelRun();
        });
        w->OnStart();

        w->SetStages(FakeStages(12, 40));
        w->OnStart();
        Save(w.get(), "main-finished");

        w->SetStages(FatalStages());
        w->OnStart();
        Save(w.get(), "main-fatal");

        AboutDlg about(w.get());
        about.show();
        Save(&about, "about");
        about.close();

        HelpViewer help(w.get());
        help.Open("qrc:/help/index.html");
        help.show();
        Save(&help, "help");
        help.close();
        w->OnExit();
    }
    {
        WriteFile(f.UserInstallDir("Ada Lovelace") + "Family-Lore.pdb", std::string(23000, 'x'));
        InstallToolWindow tool(BinDir());
        tool.Open();
        tool.show();
        Save(&tool, "install-tool");
    }
    return failures == 0 ? 0 : 1;
}
