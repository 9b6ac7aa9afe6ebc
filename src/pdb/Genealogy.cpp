#include "pdb/Genealogy.h"

#include <cctype>

#include "sort/SortKey.h"

namespace {

const char* const EventNames[] = {
    "Event",          "Birth",           "Baptism",          "Christening",       "Death",
    "Burial",         "Cremation",       "Probate",          "Marriage",          "Marriage Banns",
    "Marriage Contract", "Marriage License", "Marriage Settlement", "Annulment",   "Census",
    "Divorce",        "Divorce Filed",   "Engagement",       "Caste",             "Description",
    "Education",      "Identification",  "Nationality",      "Children",          "Marriages",
    "Occupation",     "Property",        "Religion",         "Residence",         "Social Security Number",
    "Title",          "Adoption",        "Bar Mitzvah",      "Bas Mitzvah",       "Blessing",
    "Adult Christening", "Confirmation", "First Communion",  "Ordination",        "Naturalization",
    "Emigration",     "Immigration",     "Will",             "Graduation",        "Retirement",
    "Event",          "Note",            "LDS Baptism",      "LDS Confirmation",  "LDS Endowment",
    "LDS Sealing to Parents", "LDS Sealing to Spouse", "History", "Military Service", "Medical",
    "Degree"};
constexpr int EventNameCount = int(sizeof EventNames / sizeof EventNames[0]);

std::string U(const std::string& text) { return Windows1252ToUtf8(text); }

std::string Joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

// The key text the sort gave an individual line.
std::string NameKeyOf(const std::string& surname, const std::string& given, const std::string& lifespan,
                      const std::string& suffix) {
    const std::string line = surname + '\t' + given + '\t' + lifespan + "\t\t\t\t" + suffix + '\n';
    std::string key(size_t(SortKeyCapacity) + 1, '\0');
    int n = MakeSortKey(NameKey, line.data(), line.size(), key.data());
    key.resize(size_t(n));
    return key;
}

// UTF-8 text (what the user types) as Windows-1252, '?' for what it lacks.
std::string ToWindows1252Text(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t cp = extra ? c & (0x3Fu >> extra) : c;
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3Fu);
        i += size_t(extra) + 1;
        char byte = '?';
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            byte = char(cp);
        } else {
            // The byte whose Windows-1252 character this is.
            for (int b = 0x80; b < 0xA0; ++b) {
                const char one = char(b);
                if (Windows1252ToUtf8(std::string_view(&one, 1)) == utf8.substr(i - size_t(extra) - 1, size_t(extra) + 1)) {
                    byte = one;
                    break;
                }
            }
        }
        out += byte;
    }
    return out;
}

}  // namespace

std::vector<ColumnReference> ParseReferences(const std::string& text) {
    std::vector<ColumnReference> refs;
    size_t i = 0;
    while (i < text.size()) {
        ColumnReference r;
        r.letter = text[i++];
        size_t start = i;
        uint64_t value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + uint64_t(text[i] - '0');
            if (value > UINT32_MAX) value = uint64_t(UINT32_MAX) + 1;
            ++i;
        }
        r.valid = i > start && value <= UINT32_MAX;
        r.number = r.valid ? uint32_t(value) : 0;
        refs.push_back(r);
    }
    return refs;
}

bool ParseEntryNumber(const std::string& text, uint32_t& number) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > UINT32_MAX) return false;
    number = uint32_t(value);
    return true;
}

const char* EventName(int code) { return code >= 0 && code < EventNameCount ? EventNames[code] : "Event"; }

Genealogy::Genealogy(DatabaseFile& file) : file_(file) {}

IndexLine Genealogy::Index(uint32_t n) {
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    IndexLine line;
    std::string name = e.Column(1);
    const std::string given = Joined({e.Column(2), e.Column(7)});
    if (!given.empty()) name += ", " + given;
    line.name = U(name);
    line.lifespan = U(e.Column(3));
    line.alternate = e.Column(5) == "A";
    if (!line.alternate) {
        line.person = n;
    } else {
        uint32_t main;
        if (ParseEntryNumber(e.Column(6), main) && main < IndexSize()) line.person = main;
    }
    return line;
}

uint32_t Genealogy::FindName(const std::string& utf8Text) {
    std::string text = ToWindows1252Text(utf8Text);
    std::string surname = text, given;
    if (size_t comma = text.find(','); comma != std::string::npos) {
        surname = text.substr(0, comma);
        given = text.substr(comma + 1);
        while (!given.empty() && given.front() == ' ') given.erase(0, 1);
    }
    while (!surname.empty() && surname.back() == ' ') surname.pop_back();
    static const KeyCollator collator;
    CollationKey wanted, probe;
    const std::string wantedText = given.empty() && text.find(',') == std::string::npos
                                       ? surname
                                       : NameKeyOf(surname, given, "", "");
    collator.Collate(wantedText.data(), int(wantedText.size()), wanted);
    uint32_t lo = 0, count = IndexSize();
    while (count > 0) {
        uint32_t half = count / 2, mid = lo + half;
        const DatabaseEntry e = file_.Entry(IndividualsSection, mid);
        const std::string key = NameKeyOf(e.Column(1), e.Column(2), e.Column(3), e.Column(7));
        collator.Collate(key.data(), int(key.size()), probe);
        if (CompareCollationKeys(probe, wanted) < 0) {
            lo = mid + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return lo;
}

PersonLink Genealogy::Link(uint32_t n) {
    PersonLink link;
    if (n >= IndexSize()) return link;
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    if (e.Column(5) == "A") return link;
    link.number = n;
    link.name = U(Joined({e.Column(2), e.Column(1), e.Column(7)}));
    link.lifespan = U(e.Column(3));
    return link;
}

void Genealogy::IndexNotes() {
    if (notesIndexed_) return;
    const uint32_t count = file_.EntryCount(NotesSection);
    notes_.reserve(count);
    for (uint32_t n = 0; n < count; ++n) notes_.emplace(file_.Entry(NotesSection, n).Column(1), n);
    notesIndexed_ = true;
}

std::optional<std::string> Genealogy::Note(const std::string& id) {
    if (id.empty()) return std::nullopt;
    IndexNotes();
    auto it = notes_.find(id);
    if (it == notes_.end()) return std::nullopt;
    return U(file_.Entry(NotesSection, it->second).Column(2));
}

std::string Genealogy::NoteOf(const std::string& id) { return Note(id).value_or(""); }

CitationInfo Genealogy::Citation(uint32_t n) {
    CitationInfo c;
    c.number = n;
    const DatabaseEntry e = file_.Entry(CitationsSection, n);
    c.page = U(e.Column(3));
    c.eventType = U(e.Column(4));
    c.role = U(e.Column(5));
    c.quality = U(e.Column(6));
    c.date = U(e.Column(7));
    c.text = U(e.Column(8));
    c.note = NoteOf(e.Column(2));
    uint32_t s;
    if (ParseEntryNumber(e.Column(1), s) && s < file_.EntryCount(SourcesSection)) {
        const SourceInfo source = Source(s);
        c.source = s;
        c.sourceTitle = source.title;
        c.repository = source.repositoryName;
        c.callNumber = source.callNumber;
    }
    return c;
}

std::vector<CitationInfo> Genealogy::Citations(const std::string& list) {
    std::vector<CitationInfo> out;
    const uint32_t count = file_.EntryCount(CitationsSection);
    for (const ColumnReference& r : ParseReferences(list))
        if (r.valid && r.letter == 'S' && r.number < count) out.push_back(Citation(r.number));
    return out;
}

EventInfo Genealogy::Event(uint32_t n) {
    EventInfo ev;
    ev.number = n;
    const DatabaseEntry e = file_.Entry(EventsSection, n);
    uint32_t code = 0;
    ParseEntryNumber(e.Column(1), code);
    ev.code = int(code);
    ev.name = EventName(ev.code);
    ev.description = U(e.Column(2));
    ev.date = U(e.Column(3));
    ev.place = U(e.Column(4));
    ev.address = U(e.Column(5));
    ev.age = U(e.Column(6));
    ev.agency = U(e.Column(7));
    ev.cause = U(e.Column(8));
    ev.husbandAge = U(e.Column(9));
    ev.wifeAge = U(e.Column(10));
    ev.status = U(e.Column(11));
    ev.temple = U(e.Column(12));
    ev.note = NoteOf(e.Column(13));
    ev.citations = Citations(e.Column(14));
    return ev;
}

PersonInfo Genealogy::Person(uint32_t n) {
    DatabaseEntry e = file_.Entry(IndividualsSection, n);
    if (e.Column(5) == "A") {
        uint32_t main;
        if (ParseEntryNumber(e.Column(6), main) && main < IndexSize()) {
            DatabaseEntry m = file_.Entry(IndividualsSection, main);
            if (m.Column(5) != "A") {
                n = main;
                e = std::move(m);
            }
        }
    }
    PersonInfo p;
    p.number = n;
    p.names.push_back(U(Joined({e.Column(2), e.Column(1), e.Column(7)})));
    for (const ColumnReference& r : ParseReferences(e.Column(5))) {
        if (!r.valid || r.letter != 'A' || r.number >= IndexSize()) continue;
        const DatabaseEntry alt = file_.Entry(IndividualsSection, r.number);
        p.names.push_back(U(Joined({alt.Column(2), alt.Column(1), alt.Column(7)})));
    }
    p.sex = U(e.Column(4));
    p.lifespan = U(e.Column(3));
    p.refn = U(e.Column(14));
    const uint32_t events = file_.EntryCount(EventsSection);
    for (const ColumnReference& r : ParseReferences(e.Column(10))) {
        if (!r.valid || r.number >= events) continue;
        if (r.letter == 'B') p.birth = Event(r.number);
        if (r.letter == 'D') p.death = Event(r.number);
    }
    for (const ColumnReference& r : ParseReferences(e.Column(11)))
        if (r.valid && r.letter == 'E' && r.number < events) p.events.push_back(Event(r.number));
    p.note = NoteOf(e.Column(12));
    p.citations = Citations(e.Column(13));
    const uint32_t families = file_.EntryCount(FamiliesSection);
    uint32_t parent;
    if (ParseEntryNumber(e.Column(9), parent) && parent < families) p.parentFamily = parent;
    for (const ColumnReference& r : ParseReferences(e.Column(8)))
        if (r.valid && r.letter == '@' && r.number < families) p.spouseFamilies.push_back(r.number);
    return p;
}

FamilyInfo Genealogy::Family(uint32_t n) {
    FamilyInfo f;
    f.number = n;
    const DatabaseEntry e = file_.Entry(FamiliesSection, n);
    uint32_t who;
    if (ParseEntryNumber(e.Column(1), who)) f.husband = Link(who);
    if (ParseEntryNumber(e.Column(2), who)) f.wife = Link(who);
    f.childrenGiven = U(e.Column(3));
    const uint32_t events = file_.EntryCount(EventsSection);
    for (const ColumnReference& r : ParseReferences(e.Column(4)))
        if (r.valid && r.letter == 'E' && r.number < events) f.marriage = Event(r.number);
    for (const ColumnReference& r : ParseReferences(e.Column(5)))
        if (r.valid && r.letter == 'E' && r.number < events) f.events.push_back(Event(r.number));
    f.note = NoteOf(e.Column(6));
    f.citations = Citations(e.Column(7));
    uint32_t first, count;
    const uint32_t children = file_.EntryCount(ChildrenSection);
    if (ParseEntryNumber(e.Column(8), first) && ParseEntryNumber(e.Column(9), count) && first < children) {
        const uint32_t end = count > children - first ? children : first + count;
        for (uint32_t c = first; c < end; ++c) {
            const DatabaseEntry child = file_.Entry(ChildrenSection, c);
            PersonLink link;
            uint32_t person;
            if (ParseEntryNumber(child.Column(1), person)) link = Link(person);
            link.pedigree = U(child.Column(2));
            f.children.push_back(link);
        }
    }
    return f;
}

SourceInfo Genealogy::Source(uint32_t n) {
    SourceInfo s;
    s.number = n;
    const DatabaseEntry e = file_.Entry(SourcesSection, n);
    s.note = NoteOf(e.Column(2));
    s.events = U(e.Column(3));
    s.date = U(e.Column(4));
    s.place = U(e.Column(5));
    s.agency = U(e.Column(6));
    s.author = U(e.Column(7));
    s.title = U(e.Column(8));
    s.text = U(e.Column(9));
    s.publication = U(e.Column(10));
    s.sourceNumber = U(e.Column(11));
    uint32_t rc;
    if (ParseEntryNumber(e.Column(1), rc) && rc < file_.EntryCount(RepoCitationsSection)) {
        const DatabaseEntry c = file_.Entry(RepoCitationsSection, rc);
        s.callNumber = U(c.Column(3));
        s.media = U(c.Column(4));
        uint32_t r;
        if (ParseEntryNumber(c.Column(1), r) && r < file_.EntryCount(RepositoriesSection)) {
            const DatabaseEntry repo = file_.Entry(RepositoriesSection, r);
            s.repository = r;
            s.repositoryName = U(repo.Column(2));
            s.repositoryAddress = U(repo.Column(3));
        }
    }
    return s;
}

std::vector<DatabaseProblem> Genealogy::FindProblems(size_t limit) {
    std::vector<DatabaseProblem> problems;
    uint32_t count[DatabaseSectionCount];
    for (int s = 0; s < DatabaseSectionCount; ++s) count[s] = file_.EntryCount(s);
    IndexNotes();

    int section = 0;
    uint32_t entry = 0;
    const DatabaseEntry* current = nullptr;
    auto report = [&](int column, const std::string& what) {
        if (problems.size() >= limit) return;
        std::string text = std::string(DatabaseSectionName(section)) + " " + std::to_string(entry) + ", column " +
                           std::to_string(column) + " (\"" + U(current->Column(column)) + "\"): " + what;
        problems.push_back({section, entry, text});
    };
    const auto sectionWord = [](int s) { return std::string(DatabaseSectionName(s)); };
    // A list of references of one letter into one section.
    auto checkList = [&](int column, char letter, int target) {
        for (const ColumnReference& r : ParseReferences(current->Column(column))) {
            if (!r.valid || r.letter != letter)
                report(column, std::string("not a list of '") + letter + "' references");
            else if (r.number >= count[target])
                report(column, letter + std::to_string(r.number) + " points past the " + sectionWord(target) +
                                   " (" + std::to_string(count[target]) + ")");
        }
    };
    auto checkNumber = [&](int column, int target) -> int64_t {
        const std::string& text = current->Column(column);
        if (text.empty()) return -1;
        uint32_t n;
        if (!ParseEntryNumber(text, n)) {
            report(column, "not an entry number");
            return -1;
        }
        if (n >= count[target]) {
            report(column, "points past the " + sectionWord(target) + " (" + std::to_string(count[target]) + ")");
            return -1;
        }
        return n;
    };
    auto checkNote = [&](int column) {
        const std::string& id = current->Column(column);
        if (!id.empty() && !notes_.count(id)) report(column, "no note has this id");
    };
    // What the checks need of the entries that references point at, read in
    // one pass each rather than entry by entry.
    std::vector<bool> alternate(count[IndividualsSection]);
    for (uint32_t n = 0; n < count[IndividualsSection]; ++n)
        alternate[n] = file_.Entry(IndividualsSection, n).Column(5) == "A";
    std::vector<uint8_t> codes(count[EventsSection]);
    for (uint32_t n = 0; n < count[EventsSection]; ++n) {
        uint32_t code = 0;
        ParseEntryNumber(file_.Entry(EventsSection, n).Column(1), code);
        codes[n] = uint8_t(code < 255 ? code : 255);
    }
    auto checkPerson = [&](int column) {
        int64_t n = checkNumber(column, IndividualsSection);
        if (n >= 0 && alternate[size_t(n)]) report(column, "points at an alternate name, not at a person");
    };
    auto checkEventCode = [&](int column, uint32_t event, bool (*fits)(int), const char* kind) {
        if (event >= count[EventsSection]) return;
        const int code = codes[event];
        if (!fits(code))
            report(column, "event " + std::to_string(event) + " is a " + EventName(code) + ", not " + kind);
    };

    for (section = 0; section < DatabaseSectionCount; ++section) {
        for (entry = 0; entry < count[section] && problems.size() < limit; ++entry) {
            const DatabaseEntry e = file_.Entry(section, entry);
            current = &e;
            switch (section) {
            case IndividualsSection:
                if (e.Column(5) == "A") {
                    uint32_t main;
                    if (!ParseEntryNumber(e.Column(6), main) || main >= count[0])
                        report(6, "an alternate name whose person does not exist");
                    else if (alternate[main])
                        report(6, "an alternate name of another alternate name");
                    break;
                }
                for (const ColumnReference& r : ParseReferences(e.Column(5))) {
                    if (!r.valid || r.letter != 'A' || r.number >= count[0]) {
                        report(5, "alternate name reference points nowhere");
                        continue;
                    }
                    const DatabaseEntry alt = file_.Entry(IndividualsSection, r.number);
                    if (alt.Column(5) != "A" || alt.Column(6) != std::to_string(entry))
                        report(5, "entry " + std::to_string(r.number) + " is not an alternate name of this person");
                }
                checkList(8, '@', FamiliesSection);
                checkNumber(9, FamiliesSection);
                for (const ColumnReference& r : ParseReferences(e.Column(10))) {
                    if (!r.valid || (r.letter != 'B' && r.letter != 'D') || r.number >= count[EventsSection]) {
                        report(10, "birth or death reference points nowhere");
                        continue;
                    }
                    if (r.letter == 'B')
                        checkEventCode(10, r.number, [](int c) { return c >= 1 && c <= 3; }, "a birth");
                    else
                        checkEventCode(10, r.number, [](int c) { return c >= 4 && c <= 7; }, "a death");
                }
                checkList(11, 'E', EventsSection);
                checkNote(12);
                checkList(13, 'S', CitationsSection);
                break;
            case EventsSection:
                checkNote(13);
                checkList(14, 'S', CitationsSection);
                break;
            case CitationsSection:
                checkNumber(1, SourcesSection);
                checkNote(2);
                break;
            case RepoCitationsSection:
                checkNumber(1, RepositoriesSection);
                checkNote(2);
                break;
            case FamiliesSection: {
                checkPerson(1);
                checkPerson(2);
                checkList(4, 'E', EventsSection);
                for (const ColumnReference& r : ParseReferences(e.Column(4)))
                    if (r.valid && r.letter == 'E')
                        checkEventCode(4, r.number, [](int c) { return c == 8; }, "a marriage");
                checkList(5, 'E', EventsSection);
                checkNote(6);
                checkList(7, 'S', CitationsSection);
                uint32_t first = 0, n = 0;
                const bool hasFirst = !e.Column(8).empty(), hasCount = !e.Column(9).empty();
                if (hasFirst != hasCount || (hasFirst && (!ParseEntryNumber(e.Column(8), first) ||
                                                          !ParseEntryNumber(e.Column(9), n))))
                    report(hasFirst ? 8 : 9, "the child run needs a first child and a count");
                else if (hasFirst && (uint64_t(first) + n > count[ChildrenSection]))
                    report(8, "the child run " + e.Column(8) + "+" + e.Column(9) + " ends past the children (" +
                                  std::to_string(count[ChildrenSection]) + ")");
                break;
            }
            case ChildrenSection:
                checkPerson(1);
                checkNote(3);
                checkList(4, 'S', CitationsSection);
                break;
            case SourcesSection:
                checkNumber(1, RepoCitationsSection);
                checkNote(2);
                break;
            case RepositoriesSection:
                checkNote(1);
                break;
            default:
                break;
            }
        }
    }
    return problems;
}
