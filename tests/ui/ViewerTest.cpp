// The database viewer on the offscreen platform: the index, the pages and
// their links, the Problems list, damaged files, and the ways the main
// window and the install tool open it.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "UiTestSupport.h"
#include "support/DatabaseFixtures.h"
#include "support/FloodDatabases.h"
#include "ui/InstallToolWindow.h"
#include "ui/ViewerWindow.h"

namespace {

const std::string SamplePath = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";

// "Surname, Given Suffix" of the first NAME of every INDI record whose name is
// plain ASCII, and the number of INDI records.
std::pair<std::set<std::string>, int> GedcomNames(const std::string& path) {
    // The file is read line by line. A level-0 line starts a new record and resets named, so only
    // the first NAME of each INDI is used.
    std::ifstream in(path);
    std::string line;
    std::set<std::string> names;
    int individuals = 0;
    bool inIndividual = false, named = false;
    while (std::getline(in, line)) {
        // A trailing CR is dropped, so files with CRLF line ends give the same names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("0 ", 0) == 0) {
            // A record is an individual when its level-0 line ends in " INDI", as in "0 @I1@
            // INDI". Each such line adds one to individuals, whether or not a usable name follows.
            inIndividual = line.size() > 5 && line.compare(line.size() - 5, 5, " INDI") == 0;
            individuals += inIndividual;
            named = false;
            continue;
        }
        if (!inIndividual || named || line.rfind("1 NAME ", 0) != 0) continue;
        named = true;
        const std::string value = line.substr(7);
        // The surname lies between the first two slashes. A name without both slashes is skipped,
        // though its individual is still counted.
        const size_t slash = value.find('/'), end = value.find('/', slash + 1);
        if (slash == std::string::npos || end == std::string::npos) continue;
        // For example, "John /Smith/ Jr" gives given "John", surname "Smith" and suffix "Jr", and
        // so the entry "Smith, John Jr".
        std::string given = value.substr(0, slash), surname = value.substr(slash + 1, end - slash - 1);
        std::string suffix = value.substr(end + 1);
        while (!given.empty() && given.back() == ' ') given.pop_back();
        while (!suffix.empty() && suffix.front() == ' ') suffix.erase(0, 1);
        if (!suffix.empty()) given += " " + suffix;
        bool ascii = true;
        for (unsigned char c : value) ascii &= c >= 0x20 && c < 0x7F;
        // Names with characters outside printable ASCII, an empty part or a double space are left
        // out of the set, so the index is only checked against plainly written names.
        if (ascii && !given.empty() && !surname.empty() && value.find("  ") == std::string::npos)
            names.insert(surname + ", " + given);
    }
    return {names, individuals};
}

std::string PageText(ViewerWindow& v) { return v.Page()->toPlainText().toStdString(); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class ViewerTest : public QObject {
    Q_OBJECT
private slots:
    void indexListsEveryIndividualOfTheGedcomFile();
    void personPageShowsParentsSpousesChildrenAndEvents();
    void linksSearchAndNavigation();
    void problemsListIsEmptyForASoundFileAndNamesBrokenReferences();
    void damagedFileBringsUpTheMessageBox();
    void fifoIsRefusedAtOnce();
    void repeatedReferencesShowTheirCountAndLongListsEndWithMore();
    void mainWindowAndInstallToolOpenTheViewer();
    void datesOfOtherCalendarsNameTheirCalendar();
};

void ViewerTest::indexListsEveryIndividualOfTheGedcomFile() {
    UiFixture f;
    const std::string path = f.program / "GenDB-Lore.pdb";
    // An empty string from ConvertToDatabase means the conversion succeeded.
    QCOMPARE(QString::fromStdString(ConvertToDatabase(SamplePath, path)), QString());
    ViewerWindow v;
    QVERIFY(v.OpenDatabase(QString::fromStdString(path)));
    QVERIFY(f.boxes.empty());

    const auto [names, individuals] = GedcomNames(SamplePath);
    // These lower bounds make sure the sample is large enough for the comparison below to cover
    // many names.
    QVERIFY(individuals >= 300);
    QVERIFY(names.size() >= 200);
    int people = 0;
    std::set<std::string> shown;
    for (int row = 0; row < v.IndexRowCount(); ++row) {
        const QModelIndex i = v.Index()->model()->index(row, 0);
        if (i.data(Qt::UserRole).toLongLong() == row) ++people;   // a main entry, not an alternate name
        const std::string text = v.IndexText(row).toStdString();
        // Index text is the name, two spaces, then the years. Cutting at the first double space
        // keeps the name, so "Smith, John  1850/1920" gives "Smith, John".
        shown.insert(text.substr(0, text.find("  ")));
    }
    // The main entries must match the GEDCOM's INDI count exactly; rows for alternate names are
    // not counted here.
    QCOMPARE(people, individuals);
    std::vector<std::string> missing;
    for (const std::string& n : names)
        if (!shown.count(n)) missing.push_back(n);
    QVERIFY2(missing.empty(), missing.empty() ? "" : ("not in the index: " + missing.front()).c_str());

    // The status bar counts every section: the index's names with the
    // number of people beside them.
    const QString counts = v.Counts()->text();
    QVERIFY2(counts.startsWith(QString("names: %1 (%2 people)").arg(v.IndexRowCount()).arg(individuals)),
             qPrintable(counts));
    // The rows include alternate names, so there must be more rows than people.
    QVERIFY(v.IndexRowCount() > individuals);
    for (const char* name : {"events", "citations", "repocitations", "families", "children", "sources",
                             "repositories", "notes"})
        QVERIFY(counts.contains(QString(name) + ": "));
    // All of it shows, at the window's first size and in a narrow window,
    // where the counts take more lines.
    v.show();
    for (int width : {v.width(), 420}) {
        v.resize(width, v.height());
        // Several passes through the event loop let the layout settle after the resize.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QLabel* label = v.Counts();
        const QStringList lines = label->text().split('\n');
        // Line breaks may fall differently at each width. Joined, though, the lines must carry the
        // same text as the counts read before resizing.
        QCOMPARE(lines.join("   "), counts.split('\n').join("   "));
        const QFontMetrics metrics(label->font());
        // The label must end inside the window. Each line must fit its width, and its height must
        // hold every line, so no count is clipped.
        QVERIFY(label->geometry().right() < v.width());
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
        QVERIFY2(label->contentsRect().height() >= metrics.height() * int(lines.size()),
                 qPrintable(QString("%1 lines in %2 pixels at width %3").arg(lines.size()).arg(label->contentsRect().height()).arg(v.width())));
        // At 420 pixels the counts must wrap onto at least three lines.
        if (width == 420) QVERIFY(lines.size() >= 3);
    }
}

void ViewerTest::personPageShowsParentsSpousesChildrenAndEvents() {
    UiFixture f;
    const std::string path = WriteDatabase(f.program, CombinedStream(SmallFamilySections()));
    ViewerWindow v;
    QVERIFY(v.OpenDatabase(QString::fromStdString(path)));
    // Row 3 is John's alternate name, as the steps below show; the other rows are main entries.
    QCOMPARE(v.IndexRowCount(), 4);
    QCOMPARE(v.IndexText(1), QString("Smith, John  1850/1920"));

    v.ShowPerson(1);
    std::string john = PageText(v);
    for (const char* part :
         {"John Smith", "also known as Johnny Smythe", "Sex: male", "Birth: 12 MAR 1850, Leeds",
          "Death: 1920, York, cause: Pneumonia", "A note about John.",
          "Source: Parish Register of Leeds, p. 12, kept at City Archive, call number 929.1", "Family with Jane Doe (1852/1930)",
          "Married: 1878, Leeds", "Child: Mary Smith (1880/)"})
        QVERIFY2(Has(john, part), part);
    // Events in order, each with its facts.
    QVERIFY(Has(john, "Occupation"));
    QVERIFY(Has(john, "Weaver, 1875, Leeds"));
    const size_t events = john.find("Events");
    QVERIFY(events != std::string::npos);
    // Searching from the Events heading ignores mentions above it and checks the order Birth,
    // Occupation, Death.
    QVERIFY(john.find("Birth", events) < john.find("Occupation", events));
    QVERIFY(john.find("Occupation", events) < john.find("Death", events));
    QVERIFY(Has(john, "Parents"));
    // John has no parent family, so his Parents section reads none recorded.
    QVERIFY(Has(john, "none recorded"));

    v.ShowPerson(2);
    const std::string mary = PageText(v);
    QVERIFY(Has(mary, "Father: John Smith (1850/1920)"));
    QVERIFY(Has(mary, "Mother: Jane Doe (1852/1930)"));
    QVERIFY(Has(mary, "Sex: female"));

    // An alternate name shows its person, and the index stays on it.
    v.Index()->setCurrentIndex(v.Index()->model()->index(3, 0));
    // Showing the alternate-name row shows its person, entry 1. The selection stays on row 3
    // instead of jumping to John's main row.
    v.ShowPerson(3);
    QCOMPARE(v.ShownEntry(), 1u);
    QCOMPARE(v.Index()->currentIndex().row(), 3);
    v.ShowPerson(2);
    // Showing a main entry moves the selection onto that entry's own row.
    QCOMPARE(v.Index()->currentIndex().row(), 2);
}

void ViewerTest::linksSearchAndNavigation() {
    UiFixture f;
    const std::string path = WriteDatabase(f.program, CombinedStream(SmallFamilySections()));
    ViewerWindow v;
    v.show();
    QVERIFY(v.OpenDatabase(QString::fromStdString(path)));
    // Opening a database shows the person page of entry 0 at once.
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Person);
    QCOMPARE(v.ShownEntry(), 0u);

    v.ShowPerson(1);
    const QString html = v.Page()->toHtml();
    // Links use kind:number URLs. Both anchorClicked and FollowLink turn these into pages.
    QVERIFY(html.contains("href=\"person:0\""));
    QVERIFY(html.contains("href=\"person:2\""));
    QVERIFY(html.contains("href=\"family:0\""));
    QVERIFY(html.contains("href=\"source:0\""));

    // Emitting the signal takes the same path as a click in the page.
    emit v.Page()->anchorClicked(QUrl("family:0"));
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Family);
    const std::string family = PageText(v);
    QVERIFY(Has(family, "Husband: John Smith (1850/1920)"));
    QVERIFY(Has(family, "Wife: Jane Doe (1852/1930)"));
    QVERIFY(Has(family, "Mary Smith (1880/)"));
    QVERIFY(Has(family, "Marriage"));
    v.FollowLink("source:0");
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Source);
    QVERIFY(Has(PageText(v), "Parish Register of Leeds"));
    QVERIFY(Has(PageText(v), "City Archive"));
    QVERIFY(Has(PageText(v), "A. Author"));

    // History steps back from Source to Family to person 1, then Forward returns to Family.
    v.Back();
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Family);
    v.Back();
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Person);
    QCOMPARE(v.ShownEntry(), 1u);
    QVERIFY(v.CanGoForward());
    v.Forward();
    QCOMPARE(v.ShownKind(), ViewerWindow::PageKind::Family);
    // A new page drops the pages ahead.
    v.Back();
    // Showing a new page after Back drops the pages ahead, while Back stays possible.
    v.ShowPerson(2);
    QVERIFY(!v.CanGoForward());
    QVERIFY(v.CanGoBack());

    // The search box jumps as the user types; where no name begins with
    // the text, it says so and the index stays where it was.
    const std::pair<const char*, int> searches[] = {{"Smi", 1},  {"Smith, M", 2}, {"smith,j", 1}, {"d", 0},
                                                    {"Smithers", 1}, {"smy", 3},  {"Zz", 3}};
    // keyClicks types one key at a time, and each key jumps the index. A text with no match
    // therefore leaves the row at its longest matching prefix. For example, "Smithers" stops at
    // row 1 after "Smith", and "Zz" keeps row 3 from the "smy" before it.
    for (const auto& [text, row] : searches) {
        v.SearchBox()->clear();
        v.SearchBox()->setFocus();
        QTest::keyClicks(v.SearchBox(), text);
        QVERIFY2(v.Index()->currentIndex().row() == row, text);
        const bool none = std::string(text) == "Zz" || std::string(text) == "Smithers";
        QVERIFY2(v.SearchNote()->isVisible() == none, text);
        if (none) QCOMPARE(v.SearchNote()->text(), QString("No name begins with \u201c%1\u201d.").arg(text));
    }
    v.SearchBox()->clear();
    QTest::keyClicks(v.SearchBox(), "smy");
    // Return opens the selected entry. For "smy" that is row 3, John's alternate name.
    QTest::keyClick(v.SearchBox(), Qt::Key_Return);
    QCOMPARE(v.ShownEntry(), 1u);   // Smythe is John's alternate name
    // Accents and case do not count, as in the index's order.
    QVERIFY(NameBeginsWith("\u00D8deg\u00E5rd, Agnes", "odega"));
    QVERIFY(NameBeginsWith("O'Brien, Sean", "obr"));
    QVERIFY(NameBeginsWith("M\u00FCller, J\u00FCrgen", "MULLER, J"));
    QVERIFY(!NameBeginsWith("\u00D8deg\u00E5rd, Agnes", "zzz"));
}

void ViewerTest::problemsListIsEmptyForASoundFileAndNamesBrokenReferences() {
    UiFixture f;
    {
        ViewerWindow v;
        QVERIFY(v.OpenDatabase(QString::fromStdString(WriteDatabase(f.program, CombinedStream(SmallFamilySections())))));
        // The index 1 compared below is the Problems tab.
        v.ShowProblems();
        QCOMPARE(v.Tabs()->currentIndex(), 1);
        QCOMPARE(v.Tabs()->tabText(1), QString("Problems (0)"));
        // A sound file still gets one row in the list. Its flags are NoItemFlags, so it can be
        // neither selected nor activated.
        QCOMPARE(v.Problems()->count(), 1);
        QCOMPARE(v.Problems()->item(0)->flags(), Qt::NoItemFlags);
    }
    // References the converter never writes.
    struct Broken {
        int section;
        int line;
        std::string text;
        int count;
        std::vector<std::string> expected;
    };
    // Each case replaces one line of one section and expects that many problems, with these parts
    // in their text. The messages call section 0 individuals, 2 citations, 4 families and 5
    // children.
    const Broken cases[] = {
        {4, 0, "9\t0\t\tE5\t\t\t\t0\t1", 1, {"families 0, column 1 (\"9\"): points past the individuals (4)"}},
        {4, 0, "1\t3\t\tE5\t\t\t\t0\t1", 1, {"families 0, column 2 (\"3\"): points at an alternate name"}},
        {4, 0, "1\t0\t\tE4\t\t\t\t0\t3", 2, {"families 0, column 4", "is a Birth, not a marriage",
                                           "families 0, column 8 (\"0\"): the child run 0+3 ends past the children (1)"}},
        {0, 2, "Smith\tMary\t1880/\tF\t\tI3\t\t@5\t0\tB1\tE4\tN7\tS4", 4,
         {"individuals 2, column 8 (\"@5\"): @5 points past the families (1)", "is a Death, not a birth",
          "individuals 2, column 12 (\"N7\"): no note has this id", "individuals 2, column 13"}},
        {0, 3, "Smythe\tJohnny\t1850/1920\t\tA\t0", 1, {"individuals 1, column 5 (\"A3\"): entry 3 is not an alternate name"}},
        {2, 0, "4\t\tp. 12", 1, {"citations 0, column 1 (\"4\"): points past the sources (1)"}},
        {5, 0, "2x", 1, {"children 0, column 1 (\"2x\"): not an entry number"}},
    };
    for (const Broken& c : cases) {
        auto sections = SmallFamilySections();
        // Both indexes start at zero, and the line number is the row the messages name.
        sections[size_t(c.section)][size_t(c.line)] = c.text;
        ScratchDir dir;
        ViewerWindow v;
        QVERIFY(v.OpenDatabase(QString::fromStdString(WriteDatabase(dir, CombinedStream(sections)))));
        v.Tabs()->setCurrentIndex(1);   // choosing the tab fills the list
        QStringList all;
        for (int i = 0; i < v.Problems()->count(); ++i) all << v.Problems()->item(i)->text();
        const std::string joined = all.join("\n").toStdString();
        // The count is read only after the tab is chosen, because choosing the tab fills the list.
        QCOMPARE(v.Problems()->count(), c.count);
        for (const std::string& e : c.expected) QVERIFY2(Has(joined, e), (e + " in\n" + joined).c_str());
        // A problem of a person, family or source leads to its page.
        if (c.section == 4 || c.section == 0) {
            // Activating the first problem opens the page of its record: a family page for section
            // 4, a person page for section 0.
            emit v.Problems()->itemActivated(v.Problems()->item(0));
            QCOMPARE(v.ShownKind(), c.section == 4 ? ViewerWindow::PageKind::Family : ViewerWindow::PageKind::Person);
        }
        // The pages still show, leaving out what cannot be found.
        v.ShowFamily(0);
        v.ShowPerson(2);
        QVERIFY(f.boxes.empty());
    }
}

void ViewerTest::damagedFileBringsUpTheMessageBox() {
    UiFixture f;
    ScratchDir dir;
    const std::string sound = ReadFile(WriteDatabase(dir, CombinedStream(SmallFamilySections())));
    struct Damage {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string badMask = sound;
    // The first record's offset, from the record list.
    uint32_t first = 0;
    // The record list begins at byte 78. Its first four bytes, read big-endian, give the first
    // record's offset.
    for (int i = 0; i < 4; ++i) first = first << 8 | uint8_t(sound[78 + size_t(i)]);
    // Two 0xFF bytes at offsets 2 and 3 of the first record make the viewer report a value that
    // points past the entry.
    badMask[first + 2] = char(0xFF);
    badMask[first + 3] = char(0xFF);
    // There are three kinds of damage: text that is no database, the file cut to 100 bytes, and
    // the bad mask. Each message must also name the file.
    const Damage cases[] = {
        {"text", "hello, world", "Not a Kinloom database"},
        {"cut", sound.substr(0, 100), "record list"},
        {"mask", badMask, "points past the entry"},
    };
    // Drops reach the window from the desktop's drag manager; the test
    // hands them over directly.
    struct DropTarget : ViewerWindow {
        using ViewerWindow::dragEnterEvent;
        using ViewerWindow::dropEvent;
    };
    DropTarget v;
    v.show();
    // A sound database is open first, so each failed open can be checked to leave it in place.
    QVERIFY(v.OpenDatabase(QString::fromStdString(dir / "GenDB-Lore.pdb")));
    for (const Damage& d : cases) {
        WriteFile(dir / (std::string(d.name) + ".pdb"), d.bytes);
        f.boxes.clear();
        // Each damaged file makes OpenDatabase return false and show exactly one box captioned
        // Kinloom Viewer.
        QVERIFY(!v.OpenDatabase(QString::fromStdString(dir / (std::string(d.name) + ".pdb"))));
        QCOMPARE(f.boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.boxes[0].caption), QString("Kinloom Viewer"));
        QVERIFY2(Has(f.boxes[0].text, d.message), f.boxes[0].text.c_str());
        QVERIFY(Has(f.boxes[0].text, d.name));
        // The database shown before stays.
        QCOMPARE(v.IndexRowCount(), 4);
    }
    // Dropping a file opens it, a damaged one with its message.
    f.boxes.clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "text.pdb"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    v.dragEnterEvent(&enter);
    // The enter event must be accepted, or Qt would not deliver a real drop to dropEvent.
    QVERIFY(enter.isAccepted());
    v.dropEvent(&drop);
    // The dropped file is the text one, so the drop brings up its damage box.
    QCOMPARE(f.boxes.size(), size_t(1));
    // The File menu's Open.
    f.chosenFile = QString::fromStdString(dir / "GenDB-Lore.pdb");
    // After closing, Open asks through the OpenFileName hook. The hook's recorded request shows
    // the .pdb filter first.
    v.CloseDatabase();
    QCOMPARE(v.IndexRowCount(), 0);
    v.OnOpen();
    QCOMPARE(v.IndexRowCount(), 4);
    QCOMPARE(f.fileDialogs.back().filters.front(), QString("Kinloom Databases (*.pdb)"));
}

// Opening a FIFO must not wait for a writer. Should it wait, a watchdog
// opens the FIFO's other end after 10 s to release it, and the test fails.
void ViewerTest::fifoIsRefusedAtOnce() {
    UiFixture f;
    ScratchDir dir;
    const std::string fifo = dir / "tree.pdb";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex m;
    std::condition_variable done;
    bool opened = false;
    std::atomic<bool> released{false};
    // The watchdog waits up to 10 s for opened. If it is set in time, the watchdog returns.
    // Otherwise it sets released and opens the FIFO read-write and non-blocking, which frees a
    // reader stuck in open.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (done.wait_for(lock, std::chrono::seconds(10), [&] { return opened; })) return;
        released = true;
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    ViewerWindow v;
    const bool ok = v.OpenDatabase(QString::fromStdString(fifo));
    {
        // opened is set under the lock so the watchdog's predicate sees it; notify_one then wakes
        // the watchdog early.
        std::lock_guard<std::mutex> lock(m);
        opened = true;
    }
    done.notify_one();
    watchdog.join();
    // A false released shows that OpenDatabase returned without the watchdog's help.
    QVERIFY(!released);
    QVERIFY(!ok);
    QCOMPARE(f.boxes.size(), size_t(1));
    // The refusal names the path and says it is not a regular file, and no database is left open.
    QVERIFY2(Has(f.boxes[0].text, "File " + fifo + " is not a regular file"), f.boxes[0].text.c_str());
    QVERIFY(!v.HasDatabase());
}

void ViewerTest::repeatedReferencesShowTheirCountAndLongListsEndWithMore() {
    UiFixture f;
    ScratchDir dir;
    // open packs the sections into a raw database file under dir and returns OpenDatabase's
    // result.
    auto open = [&](ViewerWindow& v, const char* name, const std::vector<std::vector<std::string>>& sections) {
        WriteFile(dir / name, flood::Pack(sections));
        return v.OpenDatabase(QString::fromStdString(dir / name));
    };
    {
        ViewerWindow v;
        // Repeated references are folded into one line with a count. The 2000 and 300 passed here
        // appear on the page as "(2000 times)" and "(300 times)".
        QVERIFY(open(v, "repeated.pdb", flood::MultipliedReferences(2000, 300)));
        v.ShowPerson(1);
        const std::string page = PageText(v);
        QVERIFY2(Has(page, "Occupation") && Has(page, "Weaver, 1875, Leeds (2000 times)"), page.c_str());
        QVERIFY2(Has(page, "p. 12, kept at City Archive, call number 929.1 (2000 times)"), page.c_str());
        QVERIFY2(Has(page, "(300 times)"), page.c_str());
    }
    {
        ViewerWindow v;
        QVERIFY(open(v, "multiplied.pdb", flood::CrossReferences(300, 100)));
        v.ShowPerson(1);
        const std::string page = PageText(v);
        // A long event list ends with a line about more events. If the check fails, only the
        // page's last 2000 characters are printed.
        QVERIFY2(Has(page, "more events"), page.substr(page.size() - 2000).c_str());
    }
    {
        // More broken references than the Problems list holds.
        auto sections = flood::Family();
        std::string broken;
        // This builds 10500 references, S100 to S10599, each broken, as the Problems count below
        // confirms.
        for (int i = 0; i < 10500; ++i) broken += "S" + std::to_string(100 + i);
        sections[0][2] = "Smith\tMary\t1880/\tF\t\tI3\t\t\t0\tB4\t\t\t" + broken;
        ViewerWindow v;
        QVERIFY(open(v, "broken.pdb", sections));
        v.ShowProblems();
        // The tab counts all 10500 problems. The list stops after 10000 rows and adds one line for
        // the remaining 500.
        QCOMPARE(v.Tabs()->tabText(1), QString("Problems (10500)"));
        QCOMPARE(v.Problems()->count(), 10001);
        QCOMPARE(v.Problems()->item(10000)->text(), QString("... and 500 more"));
    }
    QVERIFY(f.boxes.empty());
}

void ViewerTest::mainWindowAndInstallToolOpenTheViewer() {
    UiFixture f;
    f.AddUser("Ada");
    auto w = f.OpenWindow();
    auto* view = qobject_cast<QPushButton*>(w->Control(1095));
    QVERIFY(view);
    QCOMPARE(view->text(), QString("View"));
    // View stays disabled until a run has queued a database.
    QVERIFY(!view->isEnabled());
    qobject_cast<QLineEdit*>(w->Control(1001))->setText(QString::fromStdString(f.WriteGedcom()));
    w->SetStages(FakeStages());
    w->OnStart();
    QVERIFY(view->isEnabled());
    const std::string database = f.UserInstallDir("Ada") + "GenDB-Lore.pdb";
    // After the run, the queued database is GenDB-Lore.pdb in Ada's Install folder.
    QCOMPARE(w->QueuedDatabase(), database);
    QTest::mouseClick(view, Qt::LeftButton);
    QCOMPARE(f.started.size(), size_t(1));
    // View starts kinloom-view from BinDir through the StartProgram hook, with the database path
    // as its only argument.
    QCOMPARE(f.started[0].first, QString::fromStdString(BinDir() + "kinloom-view"));
    QCOMPARE(f.started[0].second, QStringList{QString::fromStdString(database)});

    // A database chosen with the file button opens in the viewer.
    f.chosenFile = "/somewhere/Tree-Lore.pdb";
    // Choosing a .pdb with the button of control 1002 opens it in the viewer, and the path does
    // not go into the edit of control 1001.
    QTest::mouseClick(qobject_cast<QPushButton*>(w->Control(1002)), Qt::LeftButton);
    QCOMPARE(f.started.size(), size_t(2));
    QCOMPARE(f.started[1].second, QStringList{"/somewhere/Tree-Lore.pdb"});
    QVERIFY(qobject_cast<QLineEdit*>(w->Control(1001))->text() != "/somewhere/Tree-Lore.pdb");

    // The install tool: a double-click on a waiting database.
    InstallToolWindow tool(BinDir());
    QVERIFY(tool.Open());
    tool.SelectUser("Ada");
    QVERIFY(tool.Files()->topLevelItemCount() >= 1);
    QTreeWidgetItem* item = tool.Files()->topLevelItem(0);
    // A double-click on a listed file opens it in the viewer, with the user's Install folder plus
    // the item's text as its path.
    emit tool.Files()->itemDoubleClicked(item, 0);
    QCOMPARE(f.started.size(), size_t(3));
    QCOMPARE(f.started[2].second, QStringList{QString::fromStdString(f.UserInstallDir("Ada")) + item->text(0)});

    // A failed run leaves the database queued before it, to be viewed.
    w->SetStages(FatalStages());
    w->OnStart();
    QVERIFY(view->isEnabled());
}

void ViewerTest::datesOfOtherCalendarsNameTheirCalendar() {
    // The calendar is recognized from an escape such as @#DHEBREW@, from a keyword such as JULIAN,
    // or from the month alone: TSH and ELL give Hebrew, VEND gives French republican. Dates with
    // no such mark give nullptr.
    const std::pair<const char*, const char*> cases[] = {
        {"@#DHEBREW@ 1 TSH 5540", "Hebrew"},
        {"1 TSH 5540", "Hebrew"},
        {"ABT ELL 5600", "Hebrew"},
        {"HEBREW 5540", "Hebrew"},
        {"@#DFRENCH R@ 12 VEND 0003", "French republican"},
        {"FRENCH_R 12 VEND 3", "French republican"},
        {"12 VEND 3", "French republican"},
        {"@#DJULIAN@ 5 JAN 1750", "Julian"},
        {"JULIAN 5 JAN 1750", "Julian"},
        {"@#DGREGORIAN@ 4 DEC 1784", nullptr},
        {"5 JAN 1750", nullptr},
        {"BET 1850 AND 1860", nullptr},
        {"(VENTURED A GUESS)", nullptr},
        {"", nullptr},
    };
    for (const auto& [date, calendar] : cases) {
        const char* found = DateCalendar(date);
        // A case passes when both values are null, or both are set and equal.
        QVERIFY2((found == nullptr) == (calendar == nullptr) && (!found || std::string(found) == calendar), date);
    }

    // On a person page, beside the date; a Gregorian one stays as it is.
    UiFixture f;
    const std::string gedcom = f.program / "calendars.ged";
    // I1 has a Hebrew birth, a Gregorian death and a French republican residence, so one page
    // shows both kinds of date.
    WriteFile(gedcom,
              "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n"
              "0 @I1@ INDI\n1 NAME Eli /Cohen/\n1 BIRT\n2 DATE @#DHEBREW@ 1 TSH 5540\n"
              "1 DEAT\n2 DATE 3 MAR 1849\n1 RESI\n2 DATE @#DFRENCH R@ 12 VEND 0003\n"
              "0 @I2@ INDI\n1 NAME Zoe /Zander/\n0 TRLR\n");
    const std::string path = f.program / "GenDB-Lore.pdb";
    QCOMPARE(QString::fromStdString(ConvertToDatabase(gedcom, path)), QString());
    ViewerWindow v;
    QVERIFY(v.OpenDatabase(QString::fromStdString(path)));
    v.ShowPerson(0);
    const std::string page = PageText(v);
    QVERIFY2(Has(page, "1 TSH 5540 (Hebrew calendar)"), page.c_str());
    QVERIFY2(Has(page, "12 VEND 0003 (French republican calendar)"), page.c_str());
    QVERIFY(Has(page, "3 MAR 1849"));
    // The Gregorian date gets no parenthesized calendar name after it.
    QVERIFY(!Has(page, "1849 ("));
}

QTEST_MAIN(ViewerTest)
#include "ViewerTest.moc"
