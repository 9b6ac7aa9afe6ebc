// The viewer's File > Export as GEDCOM...: the save dialog, the file it
// writes, and the message that names what was left out.

#include <QAction>
#include <QTest>

#include "UiTestSupport.h"
#include "pdb/GedcomExport.h"
#include "support/DatabaseFixtures.h"
#include "ui/ViewerWindow.h"

class ExportMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Each test installs its own save-dialog answer. Clearing it here stops a later test from
    // calling a lambda whose captured locals belong to a test that has already ended.
    void cleanup() { UiHooks::SaveFileName = nullptr; }

    void exportWritesTheFileChosen() {
        UiFixture fx;
        ScratchDir dir;
        const std::string pdb = dir / "GenDB-Lore.pdb";
        QCOMPARE(ConvertToDatabase(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged", pdb), std::string());
        std::vector<OpenFileRequest> asked;
        QString answer;
        // The hook records every request and returns whatever answer holds at that moment. The
        // empty answer at first stands for Cancel; setting a path later stands for a file chosen.
        UiHooks::SaveFileName = [&](const OpenFileRequest& r) {
            asked.push_back(r);
            return answer;
        };
        ViewerWindow v;
        QAction* action = v.findChild<QAction*>("ExportGedcom");
        QVERIFY(action);
        QVERIFY(!action->isEnabled());   // no database open yet
        QVERIFY(v.OpenDatabase(QString::fromStdString(pdb)));
        QVERIFY(action->isEnabled());

        // Canceled: nothing written, no message.
        action->trigger();
        QCOMPARE(asked.size(), size_t(1));
        // The proposed name is the open database's name with its .pdb ending swapped for .ged, in
        // the same folder.
        QCOMPARE(asked[0].proposedName, QString::fromStdString(dir / "GenDB-Lore.ged"));
        QCOMPARE(asked[0].defaultSuffix, QString("ged"));
        QVERIFY(fx.boxes.empty());
        QVERIFY(!FileExists(dir / "GenDB-Lore.ged"));

        answer = QString::fromStdString(dir / "tree.ged");
        action->trigger();
        auto file = DatabaseFile::Load(pdb);
        // The file must match the library's export of the same database exactly, and no .part file
        // may be left beside it.
        QCOMPARE(ReadFile(dir / "tree.ged"), ExportGedcomText(*file, KINLOOM_VERSION));
        QVERIFY(!FileExists(dir / "tree.ged.part"));
        QCOMPARE(fx.boxes.size(), size_t(1));
        QCOMPARE(fx.boxes[0].kind, BoxKind::Plain);
        // The counts 350 and 73 come from the bundled sample. When nothing is left out, the box is
        // Plain rather than a warning.
        QVERIFY2(fx.boxes[0].text.find("Exported 350 individuals and 73 families") != std::string::npos,
                 fx.boxes[0].text.c_str());
    }

    void messageNamesWhatWasLeftOut() {
        UiFixture fx;
        ScratchDir dir;
        auto sections = SmallFamilySections();
        sections[4][0] = "1\t0\t\tE5E40\t\t\t\t0\t1";   // the family names an event past the events
        const std::string pdb = WriteDatabase(dir, CombinedStream(sections));
        QVERIFY(!pdb.empty());
        // Every request gets out.ged, whatever name the viewer proposes.
        UiHooks::SaveFileName = [&](const OpenFileRequest&) { return QString::fromStdString(dir / "out.ged"); };
        ViewerWindow v;
        QVERIFY(v.OpenDatabase(QString::fromStdString(pdb)));
        v.findChild<QAction*>("ExportGedcom")->trigger();
        QVERIFY(FileExists(dir / "out.ged"));
        QCOMPARE(fx.boxes.size(), size_t(1));
        // The broken reference does not stop the file being written. The box turns into a warning
        // that counts each omitted reference and names its section, row, column and value.
        QCOMPARE(fx.boxes[0].kind, BoxKind::Warning);
        QVERIFY2(fx.boxes[0].text.find("1 reference that points nowhere was left out:\nfamilies 0, column 4: E40") !=
                     std::string::npos,
                 fx.boxes[0].text.c_str());
    }

    void unwritableTargetGivesAnError() {
        UiFixture fx;
        ScratchDir dir;
        const std::string pdb = WriteDatabase(dir, CombinedStream(SmallFamilySections()));
        QVERIFY(!pdb.empty());
        UiHooks::SaveFileName = [&](const OpenFileRequest&) {
            return QString::fromStdString(dir / "no-such-folder/out.ged");
        };
        ViewerWindow v;
        QVERIFY(v.OpenDatabase(QString::fromStdString(pdb)));
        v.findChild<QAction*>("ExportGedcom")->trigger();
        QCOMPARE(fx.boxes.size(), size_t(1));
        QCOMPARE(fx.boxes[0].kind, BoxKind::Error);
        // The target folder does not exist. The export reports one error box and must not create
        // the folder to make the write succeed.
        QVERIFY(!FileExists(dir / "no-such-folder"));
    }
};

QTEST_MAIN(ExportMenuTest)
#include "ExportMenuTest.moc"
