// Saves pictures of the windows in their typical states as PNG files:
//     ui_screenshots <output directory>
// main-idle, main-running, main-finished, main-fatal, about, install-tool,
// help, the first start on a machine without a HotSync user (first-start,
// the welcome, and first-start-add-user, the name prompt), the window after
// a run of the bundled sample (main-sample), and of the database viewer:
// view-index, view-person, view-family.

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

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

    {
        // The first start: no store folder yet. The welcome and the name
        // prompt are the real dialogs, photographed and then answered.
        UiFixture first;
        const std::string store = first.desktop.path() + "PalmDesktop";
        ::setenv("KINLOOM_PALM_DESKTOP", store.c_str(), 1);
        UiHooks::MessageBox = [&first](const BoxRequest& r) {
            first.boxes.push_back(r);
            auto box = MakeBox(r.owner, r.text, r.caption, r.kind);
            box->show();
            Save(box.get(), first.boxes.size() == 1 ? "first-start" : "first-start-box");
            return true;
        };
        UiHooks::TextInput = [](const TextRequest& r) -> std::optional<QString> {
            auto dialog = MakeTextDialog(r);
            dialog->setTextValue("Ada Lovelace");
            dialog->show();
            Save(dialog.get(), "first-start-add-user");
            return dialog->textValue();
        };
        auto w = first.OpenWindow();
        if (w->Ended()) {
            std::fprintf(stderr, "the first start did not add a user\n");
            ++failures;
        }
        w->OnExit();
    }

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

        // The bundled sample through the real stages.
        const std::string sample = f.program / "sample.ged";
        WriteFile(sample, ReadFile(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged"));
        qobject_cast<QLineEdit*>(w->Control(1001))->setText(QString::fromStdString(sample));
        qobject_cast<QLineEdit*>(w->Control(1028))->setText("Sample");
        w->SetStages(DefaultStages());
        f.yes = false;   // no view of ErrLog.txt
        w->OnStart();
        f.yes = true;
        Save(w.get(), "main-sample");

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
