#pragma once
// The database viewer: the name index as the handheld lists it, with a
// search box that jumps as you type; pages of people, families and sources
// linked to each other, with back and forward; the list of broken
// references; the count of each section in the status bar. Everything is
// read through the core's database reader.

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"

// The calendar of a date that is not Gregorian ("Hebrew", "French
// republican", "Julian"), as far as its text tells; null for the others.
const char* DateCalendar(const std::string& date);

// True when a name of the index begins with the text typed in the search
// box, compared without case, accents or punctuation.
bool NameBeginsWith(const QString& name, const QString& text);
// The number of people in a database (the names of its index less the
// alternate ones).
uint32_t PeopleCount(DatabaseFile& file);

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class IndexModel;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class PageKind { None, Person, Family, Source };

    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Opens a database in place of the one shown; a file that cannot be
    // read gets a message box and leaves the window as it was.
    bool OpenDatabase(const QString& path);
    void CloseDatabase();
    // The File menu's Open command.
    void OnOpen();
    // The File menu's Export as GEDCOM command: asks where to save the
    // export and writes it; the message names the references left out.
    void OnExportGedcom();
    // Writes the open database's GEDCOM export to path; false (after its
    // message) when it could not be written.
    bool ExportGedcomTo(const QString& path);

    void ShowPerson(uint32_t entry);
    void ShowFamily(uint32_t entry);
    void ShowSource(uint32_t entry);
    // Follows a link of a page ("person:12", "family:3", "source:0").
    void FollowLink(const QString& link);
    void Back();
    void Forward();
    bool CanGoBack() const;
    bool CanGoForward() const;
    // Fills the Problems list (once per database) and shows it.
    void ShowProblems();
    // Jumps in the index to where the text sorts.
    void Search(const QString& text);

    // For the tests and the screenshots.
    QListView* Index() const { return index_; }
    QLineEdit* SearchBox() const { return search_; }
    // Says that no name matches the search.
    QLabel* SearchNote() const { return searchNote_; }
    QTextBrowser* Page() const { return page_; }
    QListWidget* Problems() const { return problems_; }
    QLabel* Counts() const { return counts_; }
    QTabWidget* Tabs() const { return tabs_; }
    PageKind ShownKind() const { return shown_.kind; }
    uint32_t ShownEntry() const { return shown_.entry; }
    bool HasDatabase() const { return tree_ != nullptr; }
    int IndexRowCount() const;
    QString IndexText(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Place {
        PageKind kind = PageKind::None;
        uint32_t entry = 0;
    };
    void Show(Place place, bool record);
    QString PersonPage(uint32_t entry);
    QString FamilyPage(uint32_t entry);
    QString SourcePage(uint32_t entry);
    void Damaged(const DatabaseError& error);
    void UpdateActions();
    // Lays the counts of the status bar out on as few lines as its width allows.
    void FlowCounts();

    std::unique_ptr<DatabaseFile> file_;
    std::unique_ptr<Genealogy> tree_;
    IndexModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* searchNote_ = nullptr;
    QListView* index_ = nullptr;
    QListWidget* problems_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTextBrowser* page_ = nullptr;
    QLabel* counts_ = nullptr;
    QStringList countItems_;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* close_ = nullptr;
    QAction* export_ = nullptr;
    bool problemsFound_ = false;
    Place shown_;
    std::vector<Place> history_;
    size_t at_ = 0;      // the place in history_ shown now
};
