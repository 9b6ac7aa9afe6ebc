/*
 * A read-only browser for a genealogy database file. It opens the file, lists its name index
 * through a list model that reads each line from the database only when the view asks for it, and
 * renders person, family and source pages as HTML whose "kind:entry" links lead to further pages.
 * Every page goes through Show, which renders the page, records it in a back/forward history,
 * moves the index to the person shown and refreshes the actions. Reference problems are gathered
 * on first request, and the database can be exported as GEDCOM. Any DatabaseError while reading
 * ends in an error box rather than leaving the current step.
 */
#include "ui/ViewerWindow.h"

#include <QAbstractListModel>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "pdb/GedcomExport.h"
#include "ui/UiHooks.h"

namespace {

// Used as the window title and as the caption of every message box.
const char* const Caption = "Kinloom Viewer";

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
// Every database text placed in a page passes through H, so markup in the data shows as text and
// its line breaks survive. For example, "A<B\nC" becomes "A&lt;B<br>C".
QString H(const std::string& utf8) { return Q(utf8).toHtmlEscaped().replace("\n", "<br>"); }

// A name folded for a loose comparison, as the index's collation compares:
// no case, no accents, letters, digits and the comma between surname and
// given names only.
QString Folded(const QString& text) {
    // NFKD decomposition splits most accented letters into a base letter and a non-spacing mark,
    // which the loop drops. These letters have no such decomposition, so they are spelled out from
    // this table instead.
    static const std::pair<QChar, const char*> Letters[] = {
        {QChar(0x00F8), "o"}, {QChar(0x00E6), "ae"}, {QChar(0x0153), "oe"}, {QChar(0x00DF), "ss"},
        {QChar(0x0111), "d"}, {QChar(0x0142), "l"},  {QChar(0x00FE), "th"}, {QChar(0x00F0), "d"}};
    QString out;
    // For example, "Ørsted, Hans" is lowered to "ørsted, hans". Ø maps to "o", the space is
    // dropped and the comma is kept, giving "orsted,hans". "Müller" decomposes to "mu" plus a mark
    // plus "ller", and the mark is dropped, giving "muller".
    for (const QChar c : text.toLower().normalized(QString::NormalizationForm_KD)) {
        if (c.isLetterOrNumber() && c.category() != QChar::Mark_NonSpacing) {
            const auto* special = std::find_if(std::begin(Letters), std::end(Letters),
                                               [c](const auto& l) { return l.first == c; });
            out += special != std::end(Letters) ? QString(special->second) : QString(c);
        } else if (c == ',') {
            out += c;
        }
    }
    return out;
}

QString Link(const char* kind, int64_t entry, const QString& text) {
    // A negative entry means there is no record to link to, so the text stays plain. Otherwise the
    // href has the "kind:entry" form that FollowLink splits.
    if (entry < 0) return text;
    return QString("<a href=\"%1:%2\">%3</a>").arg(kind).arg(entry).arg(text);
}

}  // namespace

bool NameBeginsWith(const QString& name, const QString& text) {
    const QString wanted = Folded(text);
    // An empty folded text, such as one of punctuation only, never matches. For example, "smi"
    // matches "Smith, John", whose folded form is "smith,john".
    return !wanted.isEmpty() && Folded(name).startsWith(wanted);
}

uint32_t PeopleCount(DatabaseFile& file) {
    // The application info block counts the people, in 16 bits: true as
    // long as there are fewer names than that. A larger index is counted.
    const uint32_t names = file.EntryCount(IndividualsSection);
    // The stored count is used only while the entry count fits in 16 bits and the stored count
    // does not exceed it. Otherwise, for example with 70000 names, every entry whose AltNames
    // column is other than "A" is counted.
    if (names <= 0xFFFF && file.AppInfo().individualCount <= names) return file.AppInfo().individualCount;
    uint32_t people = 0;
    for (uint32_t n = 0; n < names; ++n)
        people += file.Entry(IndividualsSection, n).Column(IndiColumn::AltNames) != "A";
    return people;
}

// Returns a static name, or nullptr when no other calendar is recognised. The named calendars are
// checked first, in table order. Only whole words are compared against the month codes, so the
// codes do not match inside longer words. For example, "@#DHEBREW@ 1 TSH 5540" matches through the
// escape, while "1 VEND 10" splits into "1", "VEND" and "10" and matches the French republican
// month.
const char* DateCalendar(const std::string& date) {
    // The calendar escape of GEDCOM 5.5 ("@#DHEBREW@") where a date still has
    // it, the calendar word of GEDCOM 7 ("HEBREW 1 TSH 5540"), else the month
    // words only the Hebrew and French republican calendars use. (A Julian
    // date without its escape has the Gregorian month words: it cannot be
    // told apart.)
    static const std::pair<const char*, const char*> Named[] = {
        {"HEBREW", "Hebrew"}, {"FRENCH R", "French republican"}, {"FRENCH_R", "French republican"},
        {"JULIAN", "Julian"}};
    static const char* const HebrewMonths[] = {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS",
                                               "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"};
    static const char* const FrenchMonths[] = {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM",
                                               "FLOR", "PRAI", "MESS", "THER", "FRUC", "COMP"};
    const QString upper = QString::fromStdString(date).toUpper();
    for (const auto& [word, name] : Named) {
        const QString w(word);
        if (upper.contains("@#D" + w + "@") || upper.startsWith(w + " ") || upper.contains(" " + w + " "))
            return name;
    }
    const QStringList words = upper.split(QRegularExpression("[^A-Z0-9]+"), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        for (const char* m : HebrewMonths)
            if (word == m) return "Hebrew";
        for (const char* m : FrenchMonths)
            if (word == m) return "French republican";
    }
    return nullptr;
}

namespace {

QString PersonText(const PersonLink& p) {
    // A negative number is a missing person. A lifespan of just "/" is left out, like an empty
    // one.
    if (p.number < 0) return "<i>unknown</i>";
    QString text = H(p.name.empty() ? std::string("(no name)") : p.name);
    if (!p.lifespan.empty() && p.lifespan != "/") text += " (" + H(p.lifespan) + ")";
    return Link("person", p.number, text);
}

// "date, place" and the other facts of an event on one line. A date of
// another calendar says which, so that its year is not read as a Gregorian one.
QString EventFacts(const EventInfo& e) {
    QStringList parts;
    // The pointers let the loop tell the date apart by address, since it is the only field that
    // gets a calendar note, as in "@#DJULIAN@ 1 MAR 1700 (Julian calendar)". The remaining fields
    // follow with their labels, in a fixed order.
    for (const std::string* s : {&e.description, &e.date, &e.place, &e.address}) {
        if (s->empty()) continue;
        QString part = H(*s);
        if (s == &e.date) {
            if (const char* calendar = DateCalendar(*s)) part += QString(" (%1 calendar)").arg(calendar);
        }
        parts << part;
    }
    if (!e.age.empty()) parts << "age " + H(e.age);
    if (!e.husbandAge.empty()) parts << "husband's age " + H(e.husbandAge);
    if (!e.wifeAge.empty()) parts << "wife's age " + H(e.wifeAge);
    if (!e.cause.empty()) parts << "cause: " + H(e.cause);
    if (!e.agency.empty()) parts << "agency: " + H(e.agency);
    if (!e.status.empty()) parts << "status: " + H(e.status);
    if (!e.temple.empty()) parts << "temple: " + H(e.temple);
    return parts.join(", ");
}

// How often a list names an item, after the item: " (3 times)".
QString Times(uint32_t times) { return times > 1 ? QString(" <span class=sub>(%1 times)</span>").arg(times) : QString(); }

// The line that ends a list stopped at its limit.
QString More(size_t more, const char* before = "", const char* after = "") {
    // Nothing is shown when more is zero. before and after wrap the line in the caller's element,
    // as in "<p>... and 4 more events</p>".
    return more ? QString("%1<span class=sub>... and %2 more</span>%3").arg(before).arg(more).arg(after) : QString();
}

QString CitationList(const std::vector<CitationInfo>& citations, size_t more) {
    QString html;
    // Each citation becomes one block. Link, page, repository, call number, date and quality are
    // joined by commas, then the italic text and the note follow on new lines. A break is added
    // only when something comes before them, so a citation with nothing but text shows as "Source:
    // <i>text</i>".
    for (const CitationInfo& c : citations) {
        QStringList parts;
        // A citation given as text has no source record; its text is its note.
        if (c.source >= 0)
            parts << Link("source", c.source, H(c.sourceTitle.empty() ? std::string("(untitled)") : c.sourceTitle));
        if (!c.page.empty()) parts << H(c.page);
        if (!c.repository.empty()) parts << "kept at " + H(c.repository);
        if (!c.callNumber.empty()) parts << "call number " + H(c.callNumber);
        if (!c.date.empty()) parts << "recorded " + H(c.date);
        if (!c.quality.empty()) parts << "quality " + H(c.quality);
        QString line = parts.join(", ");
        if (!c.text.empty()) line += (line.isEmpty() ? "<i>" : "<br><i>") + H(c.text) + "</i>";
        if (!c.note.empty()) line += (line.isEmpty() ? "" : "<br>") + H(c.note);
        html += "<div class=cite>Source: " + line + Times(c.times) + "</div>";
    }
    return html + More(more, "<div class=cite>", "</div>");
}

QString NoteBlock(const std::string& note) {
    return note.empty() ? QString() : "<div class=note>" + H(note) + "</div>";
}

QString EventRow(const EventInfo& e) {
    // One table row: the event's name in bold, then its facts, the repeat count, the note and the
    // citations in the second cell.
    return "<tr><td class=what>" + H(e.name) + "</td><td>" + EventFacts(e) + Times(e.times) + NoteBlock(e.note) +
           CitationList(e.citations, e.moreCitations) + "</td></tr>";
}

// setHtml replaces the whole document, so Show puts this style sheet in front of every page.
const char* const Style =
    "<style>h1{font-size:x-large;margin-bottom:2px} h2{font-size:large;margin-top:14px;margin-bottom:4px}"
    " td{padding:2px 8px 2px 0;vertical-align:top} td.what{font-weight:bold;white-space:nowrap}"
    " .cite{color:#444;margin-left:12px} .note{margin:2px 0 2px 12px;color:#225} .sub{color:#555}</style>";

}  // namespace

// The name index, fetched a line at a time from the database as the view
// asks for it.
class IndexModel : public QAbstractListModel {
public:
    explicit IndexModel(QObject* parent) : QAbstractListModel(parent) {}
    // The reset between begin and end makes views drop all cached rows before they query the new
    // tree. The row count is clamped because Qt rows are int, and an index that cannot be sized is
    // shown as empty.
    void SetTree(Genealogy* tree) {
        beginResetModel();
        tree_ = tree;
        rows_ = 0;
        if (tree_) {
            try {
                rows_ = int(std::min<uint32_t>(tree_->IndexSize(), INT32_MAX));
            } catch (const DatabaseError&) {
                rows_ = 0;
            }
        }
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    // Each call reads its line from the database again, once for every role the view asks for.
    // Only the display, font and user roles are served.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!tree_ || !index.isValid() || index.row() >= rows_) return {};
        if (role != Qt::DisplayRole && role != Qt::FontRole && role != Qt::UserRole) return {};
        IndexLine line;
        try {
            line = tree_->Index(uint32_t(index.row()));
        } catch (const DatabaseError& e) {
            // A damaged line shows the error as its text instead of throwing out of the view's
            // painting.
            if (role == Qt::DisplayRole) return QString("(damaged: %1)").arg(e.what());
            return {};
        }
        // The user role gives the line's person entry. Show compares it with the page shown, so a
        // row for another name of the same person stays selected.
        if (role == Qt::UserRole) return qlonglong(line.person);
        if (role == Qt::FontRole) {
            QFont font;
            // Alternate names are set in italics.
            font.setItalic(line.alternate);
            return font;
        }
        QString text = Q(line.name);
        if (!line.lifespan.empty() && line.lifespan != "/") text += "  " + Q(line.lifespan);
        return text;
    }

private:
    Genealogy* tree_ = nullptr;
    int rows_ = 0;
};

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("ViewerWindow");
    setWindowTitle(Caption);
    setWindowIcon(QIcon(":/bitmaps/icon-32.png"));
    setAcceptDrops(true);
    resize(900, 620);

    model_ = new IndexModel(this);
    search_ = new QLineEdit;
    search_->setObjectName("Search");
    search_->setPlaceholderText("Find a name: Surname, Given");
    search_->setClearButtonEnabled(true);
    index_ = new QListView;
    index_->setObjectName("Index");
    index_->setModel(model_);
    index_->setUniformItemSizes(true);
    index_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchNote_ = new QLabel;
    searchNote_->setObjectName("SearchNote");
    searchNote_->setWordWrap(true);
    searchNote_->setTextFormat(Qt::PlainText);
    searchNote_->hide();
    auto* indexPane = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPane);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(search_);
    indexLayout->addWidget(searchNote_);
    indexLayout->addWidget(index_, 1);

    problems_ = new QListWidget;
    problems_->setObjectName("Problems");
    problems_->setWordWrap(true);
    tabs_ = new QTabWidget;
    tabs_->addTab(indexPane, "Index");
    tabs_->addTab(problems_, "Problems");

    page_ = new QTextBrowser;
    page_->setObjectName("Page");
    // Links such as "person:12" are not documents; anchorClicked hands them to FollowLink instead
    // of letting the browser try to load them.
    page_->setOpenLinks(false);
    auto* splitter = new QSplitter;
    splitter->addWidget(tabs_);
    splitter->addWidget(page_);
    // Extra width goes to the page, not to the index tabs.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 600});
    setCentralWidget(splitter);

    counts_ = new QLabel;
    counts_->setObjectName("Counts");
    counts_->setTextFormat(Qt::PlainText);
    // The nine counts break their line between two counts where the window
    // is too narrow for all of them (FlowCounts), so none is cut off.
    counts_->setMinimumWidth(1);
    // A resize of the counts label comes back to eventFilter, which reflows its text.
    counts_->installEventFilter(this);
    statusBar()->addWidget(counts_, 1);

    QMenu* file = menuBar()->addMenu("&File");
    QAction* open = file->addAction("&Open...", this, [this] { OnOpen(); });
    open->setShortcut(QKeySequence::Open);
    close_ = file->addAction("&Close", this, [this] { CloseDatabase(); });
    close_->setShortcut(QKeySequence::Close);
    file->addSeparator();
    export_ = file->addAction("&Export as GEDCOM...", this, [this] { OnExportGedcom(); });
    export_->setObjectName("ExportGedcom");
    file->addSeparator();
    QAction* quit = file->addAction("E&xit", this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu* go = menuBar()->addMenu("&Go");
    back_ = go->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "&Back", this, [this] { Back(); });
    back_->setShortcut(QKeySequence::Back);
    forward_ = go->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "&Forward", this, [this] { Forward(); });
    forward_->setShortcut(QKeySequence::Forward);
    go->addSeparator();
    go->addAction("&Problems", this, [this] { ShowProblems(); });
    QToolBar* bar = addToolBar("Navigation");
    bar->setObjectName("Navigation");
    bar->setMovable(false);
    bar->addAction(back_);
    bar->addAction(forward_);

    // textEdited fires only on typing, so search_->clear() in CloseDatabase does not start a
    // search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { Search(text); });
    // Return shows the person on the row that the last search selected.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        const QModelIndex current = index_->currentIndex();
        if (current.isValid()) ShowPerson(uint32_t(current.row()));
    });
    connect(index_, &QListView::activated, this, [this](const QModelIndex& i) { ShowPerson(uint32_t(i.row())); });
    connect(index_, &QListView::clicked, this, [this](const QModelIndex& i) { ShowPerson(uint32_t(i.row())); });
    connect(page_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url.toString()); });
    // The problem list is built only once the Problems tab is chosen.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab == 1) ShowProblems();
    });
    // Each linked item holds a "kind:entry" string in the user role; items without one do nothing.
    connect(problems_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        FollowLink(item->data(Qt::UserRole).toString());
    });
    // With no database open, Back, Forward, Close and Export start disabled.
    UpdateActions();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::Damaged(const DatabaseError& error) {
    ShowBox(this, std::string("The database is damaged:\n") + error.what(), Caption, BoxKind::Error);
}

bool ViewerWindow::OpenDatabase(const QString& path) {
    std::unique_ptr<DatabaseFile> file;
    std::unique_ptr<Genealogy> tree;
    QStringList counts;
    // Everything that can throw is read into locals first. A file that fails to open leaves the
    // database already shown open and untouched.
    try {
        file = std::make_unique<DatabaseFile>(path.toStdString());
        tree = std::make_unique<Genealogy>(*file);
        // The individuals section holds one entry per name: a person with
        // alternate names has several.
        const uint32_t names = file->EntryCount(IndividualsSection);
        // The first count shows names and people. Each section after the individuals adds a "name:
        // count" item, which FlowCounts lays out.
        counts << QString("names: %1 (%2 people)").arg(names).arg(PeopleCount(*file));
        for (int s = IndividualsSection + 1; s < DatabaseSectionCount; ++s)
            counts << QString("%1: %2").arg(DatabaseSectionName(s)).arg(file->EntryCount(s));
    } catch (const DatabaseError& e) {
        ShowBox(this, "Cannot open " + path.toStdString() + ":\n" + e.what(), Caption, BoxKind::Error);
        return false;
    }
    CloseDatabase();
    file_ = std::move(file);
    tree_ = std::move(tree);
    model_->SetTree(tree_.get());
    countItems_ = counts;
    FlowCounts();
    setWindowTitle(QFileInfo(path).fileName() + " - " + Caption);
    // An index that is not empty selects and shows its first row.
    if (model_->rowCount() > 0) {
        index_->setCurrentIndex(model_->index(0));
        ShowPerson(0);
    }
    UpdateActions();
    return true;
}

void ViewerWindow::CloseDatabase() {
    // The model lets go of the tree before the tree is freed, so the view cannot read from a freed
    // tree. The tree, built from the file, is released before it.
    model_->SetTree(nullptr);
    tree_.reset();
    file_.reset();
    problems_->clear();
    problemsFound_ = false;
    tabs_->setTabText(1, "Problems");
    page_->clear();
    countItems_.clear();
    counts_->clear();
    search_->clear();
    searchNote_->hide();
    history_.clear();
    at_ = 0;
    shown_ = {};
    setWindowTitle(Caption);
    UpdateActions();
}

// Counts are packed greedily. For example, with 300 px of room, items 120 and 150 px wide and a 15
// px separator share a line (285 px); a third item of 100 px (400 px) starts the next line. An
// item wider than the room still gets a line of its own.
void ViewerWindow::FlowCounts() {
    // As many counts on a line as its width takes, the others on the next.
    const QString separator = "   ";
    const QFontMetrics metrics(counts_->font());
    const int room = std::max(1, counts_->contentsRect().width());
    QStringList lines;
    QString line;
    for (const QString& item : countItems_) {
        const QString longer = line.isEmpty() ? item : line + separator + item;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
            lines << line;
            line = item;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    const QString text = lines.join('\n');
    // The text is set only when it changed, so the resize that setting it may cause, which comes
    // back through eventFilter, does not set it again.
    if (counts_->text() != text) counts_->setText(text);
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == counts_ && event->type() == QEvent::Resize) FlowCounts();
    // The event is always passed on, so the label still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

void ViewerWindow::OnOpen() {
    OpenFileRequest request;
    request.owner = this;
    request.title = "Open Database";
    request.filters = {"Kinloom Databases (*.pdb)", "All Files (*)"};
    request.defaultSuffix = "pdb";
    // With no directory given, AskOpenFileName selects this whole path, so the dialog opens on the
    // current database.
    if (file_) request.proposedName = QString::fromStdString(file_->Path());
    const QString chosen = AskOpenFileName(request);
    if (!chosen.isEmpty()) OpenDatabase(chosen);
}

void ViewerWindow::OnExportGedcom() {
    if (!file_) return;
    OpenFileRequest request;
    request.owner = this;
    request.title = "Export as GEDCOM";
    request.filters = {"GEDCOM Files (*.ged)", "All Files (*)"};
    request.defaultSuffix = "ged";
    QFileInfo database(QString::fromStdString(file_->Path()));
    // For example, "/data/family.v2.pdb" proposes "/data/family.v2.ged": completeBaseName drops
    // only the last suffix.
    request.proposedName = database.dir().filePath(database.completeBaseName() + ".ged");
    const QString chosen = AskSaveFileName(request);
    if (!chosen.isEmpty()) ExportGedcomTo(chosen);
}

bool ViewerWindow::ExportGedcomTo(const QString& path) {
    if (!file_) return false;
    const std::string target = path.toStdString();
    // Written under a temporary name and renamed when whole, so that a
    // failed export leaves an earlier file of that name as it was.
    const std::string partial = target + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) {
        ShowBox(this, "The GEDCOM file " + target + " could not be written:\n" + std::strerror(errno), Caption,
                BoxKind::Error);
        return false;
    }
    GedcomExportSummary summary;
    try {
        summary = ExportGedcom(*file_, KINLOOM_VERSION,
                               [&](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    } catch (const DatabaseError& e) {
        std::fclose(out);
        // A damaged database leaves no partial file behind.
        std::remove(partial.c_str());
        Damaged(e);
        return false;
    }
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    // Checked in this order: closing, flushing and writing, then the rename. The rename happens
    // only when everything before it succeeded.
    if (std::fclose(out) != 0 || !written || std::rename(partial.c_str(), target.c_str()) != 0) {
        std::remove(partial.c_str());
        ShowBox(this, "The GEDCOM file " + target + " could not be written.", Caption, BoxKind::Error);
        return false;
    }
    std::string text = "Exported " + std::to_string(summary.individuals) + " individuals and " +
                       std::to_string(summary.families) + " families to " + target + ".";
    if (summary.leftOut.empty()) {
        ShowBox(this, text, Caption, BoxKind::Plain);
    } else {
        // The references that point nowhere, as the Problems list shows them.
        const size_t n = summary.leftOut.size();
        text += "\n\n" + std::to_string(n) +
                (n == 1 ? " reference that points nowhere was left out:"
                        : " references that point nowhere were left out:");
        // For example, 23 left-out references list the first 20, then "... and 3 more."
        constexpr size_t Shown = 20;
        for (size_t i = 0; i < summary.leftOut.size() && i < Shown; ++i) text += "\n" + summary.leftOut[i];
        if (summary.leftOut.size() > Shown)
            text += "\n... and " + std::to_string(summary.leftOut.size() - Shown) + " more.";
        ShowBox(this, text, Caption, BoxKind::Warning);
    }
    return true;
}

int ViewerWindow::IndexRowCount() const { return model_->rowCount(); }

// The same text the index shows on that row, including the "(damaged: ...)" form.
QString ViewerWindow::IndexText(int row) const { return model_->data(model_->index(row), Qt::DisplayRole).toString(); }

void ViewerWindow::Search(const QString& text) {
    searchNote_->hide();
    // Each edit hides the last "no name" note first, so it never outlives the text it was about.
    if (!tree_ || text.trimmed().isEmpty()) return;
    try {
        // FindName is given the trimmed text and returns where that text would sort. Searching
        // "smi" lands on the first name sorting at or after it, such as "Smith, Anna", which is
        // selected and scrolled to the top; its page is not shown until Return or a click.
        const uint32_t row = tree_->FindName(text.trimmed().toStdString());
        // The index finds where the text would sort; when the name there does
        // not begin with it, no name does, and the list stays where it was.
        if (row >= tree_->IndexSize() || !NameBeginsWith(Q(tree_->Index(row).name), text)) {
            searchNote_->setText(QString("No name begins with \u201c%1\u201d.").arg(text.trimmed()));
            searchNote_->show();
            return;
        }
        const QModelIndex i = model_->index(int(row));
        index_->setCurrentIndex(i);
        index_->scrollTo(i, QAbstractItemView::PositionAtTop);
    } catch (const DatabaseError& e) {
        Damaged(e);
    }
}

void ViewerWindow::ShowPerson(uint32_t entry) { Show({PageKind::Person, entry}, true); }
void ViewerWindow::ShowFamily(uint32_t entry) { Show({PageKind::Family, entry}, true); }
void ViewerWindow::ShowSource(uint32_t entry) { Show({PageKind::Source, entry}, true); }

void ViewerWindow::FollowLink(const QString& link) {
    const QStringList parts = link.split(':');
    bool ok = false;
    // Anything other than exactly one colon followed by a number leaves ok false and is ignored.
    // An unknown kind with a valid number does nothing either. For example, "person:12" shows
    // entry 12.
    const uint32_t n = parts.size() == 2 ? parts[1].toUInt(&ok) : 0;
    if (!ok) return;
    if (parts[0] == "person") ShowPerson(n);
    else if (parts[0] == "family") ShowFamily(n);
    else if (parts[0] == "source") ShowSource(n);
}

void ViewerWindow::Show(Place place, bool record) {
    if (!tree_) return;
    QString html;
    try {
        if (place.kind == PageKind::Person) {
            // An alternate name shows its person.
            place.entry = tree_->MainEntry(place.entry);
            html = PersonPage(place.entry);
        } else if (place.kind == PageKind::Family) {
            html = FamilyPage(place.entry);
        } else if (place.kind == PageKind::Source) {
            html = SourcePage(place.entry);
        }
    } catch (const DatabaseError& e) {
        Damaged(e);
        // A failed page keeps the previous page, the history and the selection as they were.
        return;
    }
    page_->setHtml(Style + html);
    shown_ = place;
    if (record) {
        // Recording a new page drops the forward entries first. For example, history [A, B, C]
        // after two Backs has at_ 0; showing D cuts it to [A] and gives [A, D] with at_ 1. Showing
        // the page already at the end adds nothing.
        if (!history_.empty()) history_.resize(at_ + 1);
        if (history_.empty() || history_.back().kind != place.kind || history_.back().entry != place.entry)
            history_.push_back(place);
        at_ = history_.size() - 1;
    }
    // The index follows the person shown, unless it already stands on one
    // of that person's names.
    if (place.kind == PageKind::Person && int(place.entry) < model_->rowCount()) {
        const QModelIndex current = index_->currentIndex();
        // The current row's user role holds its person, so a row for another name of the shown
        // person is left selected.
        if (!current.isValid() || current.data(Qt::UserRole).toLongLong() != qlonglong(place.entry)) {
            const QModelIndex i = model_->index(int(place.entry));
            index_->setCurrentIndex(i);
            index_->scrollTo(i);
        }
    }
    UpdateActions();
}

bool ViewerWindow::CanGoBack() const { return !history_.empty() && at_ > 0; }
bool ViewerWindow::CanGoForward() const { return at_ + 1 < history_.size(); }

void ViewerWindow::Back() {
    if (!CanGoBack()) return;
    --at_;
    // Show is called with record false, so the history is only walked. It is not cut or added to.
    Show(history_[at_], false);
}

void ViewerWindow::Forward() {
    if (!CanGoForward()) return;
    ++at_;
    Show(history_[at_], false);
}

void ViewerWindow::UpdateActions() {
    back_->setEnabled(CanGoBack());
    forward_->setEnabled(CanGoForward());
    close_->setEnabled(file_ != nullptr);
    export_->setEnabled(file_ != nullptr);
}

void ViewerWindow::ShowProblems() {
    if (!tree_) return;
    if (!problemsFound_) {
        // The flag is set before the search. The final tab switch, which comes back here through
        // currentChanged, therefore does not search again. The flag is cleared only when the
        // database closes.
        problemsFound_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::vector<DatabaseProblem> found;
        size_t more = 0;
        try {
            // At most 10000 problems are listed; more receives how many were left out.
            found = tree_->FindProblems(10000, &more);
        } catch (const DatabaseError& e) {
            // The wait cursor is restored on both paths, since it is not undone by itself.
            QApplication::restoreOverrideCursor();
            Damaged(e);
            return;
        }
        QApplication::restoreOverrideCursor();
        problems_->clear();
        for (const DatabaseProblem& p : found) {
            auto* item = new QListWidgetItem(Q(p.text), problems_);
            const char* kind = p.section == IndividualsSection ? "person"
                               : p.section == FamiliesSection  ? "family"
                               : p.section == SourcesSection   ? "source"
                                                               : "";
            // Only problems in the individuals, families and sources sections get a link; items
            // from other sections cannot be followed.
            if (*kind) item->setData(Qt::UserRole, QString("%1:%2").arg(kind).arg(p.entry));
        }
        if (more) {
            auto* item = new QListWidgetItem(QString("... and %1 more").arg(more), problems_);
            item->setFlags(Qt::NoItemFlags);
        }
        if (found.empty()) {
            auto* item = new QListWidgetItem("No problems: every reference points at an entry of the right kind.",
                                             problems_);
            item->setFlags(Qt::NoItemFlags);
        }
        // The tab title counts listed and left-out problems together.
        tabs_->setTabText(1, QString("Problems (%1)").arg(found.size() + more));
    }
    tabs_->setCurrentIndex(1);
}

QString ViewerWindow::PersonPage(uint32_t entry) {
    const PersonInfo p = tree_->Person(entry);
    // The first name is the heading and every further one is an "also known as" line. A person
    // without names gets an empty heading.
    QString html = "<h1>" + H(p.names.empty() ? std::string() : p.names[0]) + "</h1>";
    for (size_t i = 1; i < p.names.size(); ++i) html += "<div class=sub>also known as " + H(p.names[i]) + "</div>";
    html += More(p.moreNames, "<div>", " names</div>");
    QStringList facts;
    if (!p.sex.empty()) facts << "Sex: " + H(p.sex == "M" ? "male" : p.sex == "F" ? "female" : p.sex);
    // The birth and death summaries name the events they were taken from
    // (a christening or a burial when that is all the file knows).
    if (p.birth && !EventFacts(*p.birth).isEmpty()) facts << H(p.birth->name) + ": " + EventFacts(*p.birth);
    if (p.death && !EventFacts(*p.death).isEmpty()) facts << H(p.death->name) + ": " + EventFacts(*p.death);
    if (!p.refn.empty()) facts << "Reference: " + H(p.refn);
    html += "<p>" + facts.join("<br>") + "</p>";
    html += NoteBlock(p.note) + CitationList(p.citations, p.moreCitations);

    // The summary events are not in the list of the others: the birth goes
    // first, the death before the first burial, cremation or probate.
    std::vector<const EventInfo*> events;
    if (p.birth) events.push_back(&*p.birth);
    for (const EventInfo& e : p.events) events.push_back(&e);
    if (p.death) {
        // The death goes in before the first event whose code lies from 5 to 7, or at the end when
        // there is none. The birth, pushed first, keeps its place ahead of it.
        auto after = std::find_if(events.begin(), events.end(),
                                  [](const EventInfo* e) { return e->code >= 5 && e->code <= 7; });
        events.insert(after, &*p.death);
    }
    if (!events.empty()) {
        html += "<h2>Events</h2><table>";
        for (const EventInfo* e : events) html += EventRow(*e);
        html += "</table>" + More(p.moreEvents, "<p>", " events</p>");
    }

    html += "<h2>Parents</h2>";
    if (p.parents) {
        const FamilyInfo& f = *p.parents;
        html += "<p>Father: " + PersonText(f.husband) + "<br>Mother: " + PersonText(f.wife) + "<br>" +
                Link("family", f.number, "Family page") + "</p>";
    } else if (p.parentFamily >= 0) {
        html += "<p>" + Link("family", p.parentFamily, "Family page") + "</p>";
    } else {
        html += "<p class=sub>none recorded</p>";
    }

    for (const FamilyInfo& f : p.families) {
        // The spouse is whichever partner is not this person. When the husband's number is not the
        // person's, the husband is taken.
        const PersonLink& spouse = f.husband.number == int64_t(p.number) ? f.wife : f.husband;
        html += "<h2>Family with " + PersonText(spouse) + Times(f.times) + "</h2><p>";
        if (f.marriage) html += "Married: " + EventFacts(*f.marriage) + "<br>";
        // "No children" appears only when none are listed and none were left out.
        if (f.children.empty() && !f.moreChildren) html += "<span class=sub>no children recorded</span><br>";
        for (const PersonLink& c : f.children)
            html += "Child: " + PersonText(c) + (c.pedigree.empty() ? "" : " (" + H(c.pedigree) + ")") + "<br>";
        html += More(f.moreChildren, "", " children<br>") + Link("family", f.number, "Family page") + "</p>";
    }
    return html + More(p.moreFamilies, "<p>", " families</p>");
}

QString ViewerWindow::FamilyPage(uint32_t entry) {
    const FamilyInfo f = tree_->Family(entry);
    // Both partners appear in the heading and again as links below it. A missing partner shows as
    // "unknown".
    QString html = "<h1>Family of " + PersonText(f.husband) + " and " + PersonText(f.wife) + "</h1>";
    html += "<p>Husband: " + PersonText(f.husband) + "<br>Wife: " + PersonText(f.wife) + "</p>";
    html += NoteBlock(f.note) + CitationList(f.citations, f.moreCitations);
    if (f.marriage || !f.events.empty()) {
        html += "<h2>Events</h2><table>";
        // The marriage is always the first row, ahead of the family's other events.
        if (f.marriage) html += EventRow(*f.marriage);
        for (const EventInfo& e : f.events) html += EventRow(e);
        html += "</table>" + More(f.moreEvents, "<p>", " events</p>");
    }
    html += "<h2>Children</h2><p>";
    if (f.children.empty() && !f.moreChildren) html += "<span class=sub>none recorded</span>";
    for (const PersonLink& c : f.children)
        html += PersonText(c) + (c.pedigree.empty() ? "" : " (" + H(c.pedigree) + ")") + "<br>";
    html += More(f.moreChildren, "", " children<br>");
    // childrenGiven is the file's own statement about the children, shown beside the listed ones,
    // which may differ from it.
    if (!f.childrenGiven.empty()) html += "<span class=sub>children stated in the file: " + H(f.childrenGiven) + "</span>";
    return html + "</p>";
}

QString ViewerWindow::SourcePage(uint32_t entry) {
    const SourceInfo s = tree_->Source(entry);
    // An untitled source is headed "Source".
    QString html = "<h1>" + H(s.title.empty() ? std::string("Source") : s.title) + "</h1><table>";
    const std::pair<const char*, const std::string*> rows[] = {
        {"Author", &s.author},   {"Publication", &s.publication}, {"Events", &s.events},
        {"Date", &s.date},       {"Place", &s.place},             {"Agency", &s.agency},
        {"Number", &s.sourceNumber}, {"Text", &s.text},
        {"Repository", &s.repositoryName}, {"Address", &s.repositoryAddress},
        {"Call number", &s.callNumber},    {"Media", &s.media}};
    // Empty fields get no row. The two-argument arg fills both places at once, so a "%2" inside
    // the data is not substituted again.
    for (const auto& [label, value] : rows)
        if (!value->empty()) html += QString("<tr><td class=what>%1</td><td>%2</td></tr>").arg(label, H(*value));
    return html + "</table>" + NoteBlock(s.note);
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    const auto urls = event->mimeData()->urls();
    // Only a drag whose first URL is a local file is accepted; any further URLs are not looked at.
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    // Only the first dropped file is opened; OpenDatabase reports a failure itself.
    OpenDatabase(urls.front().toLocalFile());
}
