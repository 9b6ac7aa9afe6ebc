// Saves pictures of the windows in their typical states as PNG files:
//     ui_screenshots <output directory>
// main-idle, main-running, main-finished, main-fatal, about, install-tool,
// help, and of the database viewer: view-index, view-person, view-family.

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
#include "ui/ViewerWindow.h"
#include "support/DatabaseFixtures.h"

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
    {
        // The viewer over the database of the bundled sample.
        const std::string database = f.program / "GenDB-Lore.pdb";
        const std::string error =
            ConvertToDatabase(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged", database);
        if (!error.empty()) {
            std::fprintf(stderr, "cannot convert the sample: %s\n", error.c_str());
            return 1;
        }
        ViewerWindow viewer;
        viewer.resize(980, 640);
        viewer.show();
        viewer.OpenDatabase(QString::fromStdString(database));
        viewer.SearchBox()->setText("Mar");
        viewer.Search("Mar");
        Save(&viewer, "view-index");

        // Someone with parents, a spouse, children and several events.
        DatabaseFile file(database);
        Genealogy tree(file);
        uint32_t chosen = 0;
        size_t best = 0;
        for (uint32_t n = 0; n < tree.IndexSize(); ++n) {
            const PersonInfo p = tree.Person(n);
            if (p.number != n || p.parentFamily < 0 || p.spouseFamilies.empty()) continue;
            const size_t score = p.events.size() + 2 * tree.Family(p.spouseFamilies[0]).children.size();
            if (score > best) {
                best = score;
                chosen = n;
            }
        }
        viewer.ShowPerson(chosen);
        Save(&viewer, "view-person");
        viewer.ShowFamily(tree.Person(chosen).spouseFamilies[0]);
        Save(&viewer, "view-family");
    }
    return failures == 0 ? 0 : 1;
}
