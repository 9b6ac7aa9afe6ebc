/*
 * Turns the entries of a genealogy database into pages for display and checks the references
 * between them. Person, Family and Source each start a fresh work budget with StartPage; the Build
 * methods then pull in events, citations, notes, families and children, and every list stops once
 * PageFull reports the budget spent, recording how many items it left out. Notes are found by id
 * through a sorted index built once by IndexNotes, whose reading cost is not charged to any page.
 * The free parsers read reference lists made of a letter followed by digits. FindProblems runs
 * ProblemFinder over every section and lists the references that point nowhere or at the wrong
 * kind of entry, up to a limit.
 */
#include "pdb/Genealogy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <utility>

#include "run/Helpers.h"
#include "sort/SortKey.h"

namespace {

// Indexed by event code. Codes 0 and 45 both read "Event", and EventName gives the same word for
// any code outside the table.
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

// Column text is held as Windows-1252, and everything handed to the caller goes through U to
// become UTF-8.
std::string U(const std::string& text) { return Windows1252ToUtf8(text); }

// Empty parts are skipped, so no double spaces appear: {"John", "", "Smith"} gives "John Smith".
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
    // MakeNameKey writes into a zero-filled buffer one byte longer than SortKeyCapacity and
    // returns the length it used, which the resize keeps. It takes the suffix before the lifespan,
    // the reverse of this function's own parameters.
    std::string key(size_t(SortKeyCapacity) + 1, '\0');
    const int n = MakeNameKey(surname, given, suffix, lifespan, key.data());
    key.resize(size_t(n));
    return key;
}

// UTF-8 text (what the user types) as Windows-1252, '?' for what it lacks.
std::string ToWindows1252Text(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of continuation bytes and keeps only its own payload
        // bits. For "é" (C3 A9), extra is 1, so cp starts as 0xC3 & 0x1F = 0x03 and becomes 0x03
        // << 6 | 0x29 = 0xE9, which is then written as the single byte 0xE9.
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t cp = extra ? c & (0x3Fu >> extra) : c;
        // Reading stops at the end of the text, so a sequence cut short yields only the bits it
        // has.
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3Fu);
        i += size_t(extra) + 1;
        char byte = '?';
        // Code points below 0x80, and those from 0xA0 to 0xFF, are the same byte in Windows-1252.
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            byte = char(cp);
        } else {
            // The byte whose Windows-1252 character this is.
            for (int b = 0x80; b < 0xA0; ++b) {
                const char one = char(b);
                // i has already moved past the sequence, so the substring starting at i - extra -
                // 1 is exactly the bytes just read.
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

// The distinct references of one letter below count in a list, in the order
// of their first appearance, each with how often it appears. Sorting (rather
// than hashing) keeps the cost the same for any numbers.
struct Distinct {
    // The entry number referred to.
    uint32_t number = 0;
    // How many times the list names this entry.
    uint32_t times = 0;
    // Position in the parsed list of the first time it is named.
    size_t first = 0;
};
// Example with count 5: "S3S1S3" gives {3,first 0}, {1,first 1}, {3,first 2}. Sorting by number
// and merging gives 1 (once) and 3 (twice, first 0), and re-sorting by first gives 3 ×2, then 1
// ×1. Invalid references, other letters and numbers at or above count are dropped without notice.
std::vector<Distinct> DistinctReferences(const std::string& text, char letter, uint32_t count) {
    std::vector<Distinct> all;
    const std::vector<ColumnReference> refs = ParseReferences(text);
    for (size_t i = 0; i < refs.size(); ++i)
        if (refs[i].valid && refs[i].letter == letter && refs[i].number < count) all.push_back({refs[i].number, 1, i});
    // The sort is stable, so the copy kept for each number when merging is the one with the
    // smallest first.
    std::stable_sort(all.begin(), all.end(), [](const Distinct& a, const Distinct& b) { return a.number < b.number; });
    std::vector<Distinct> out;
    for (const Distinct& d : all) {
        if (!out.empty() && out.back().number == d.number)
            ++out.back().times;
        else
            out.push_back(d);
    }
    // No two items share a first position, so the order after this sort is fully determined.
    std::sort(out.begin(), out.end(), [](const Distinct& a, const Distinct& b) { return a.first < b.first; });
    return out;
}

// The last valid reference of one letter below count; -1 for none.
int64_t LastReference(const std::string& text, char letter, uint32_t count) {
    // Later references overwrite earlier ones, so "B2B7" gives 7.
    int64_t last = -1;
    for (const ColumnReference& r : ParseReferences(text))
        if (r.valid && r.letter == letter && r.number < count) last = r.number;
    return last;
}

// A column quoted in a problem: long ones cut, so that a problem stays short.
std::string Quoted(const std::string& column) {
    // The cut falls on Windows-1252 bytes, before conversion, so no UTF-8 character is split.
    constexpr size_t Shown = 60;
    if (column.size() <= Shown) return U(column);
    return U(column.substr(0, Shown)) + "...";
}

}  // namespace

// Each reference is one byte taken as the letter, whatever it is, followed by digits. "S12E3"
// gives S12 and E3. "SX" gives two invalid references, S and X, each with number 0. An empty text
// gives an empty list.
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
            // The value is held just past the 32-bit range, so more digits cannot overflow the
            // 64-bit value and the reference stays invalid.
            if (value > UINT32_MAX) value = uint64_t(UINT32_MAX) + 1;
            ++i;
        }
        // A letter with no digits after it is invalid.
        r.valid = i > start && value <= UINT32_MAX;
        r.number = r.valid ? uint32_t(value) : 0;
        refs.push_back(r);
    }
    return refs;
}

// Only plain decimal digits, at most 10 of them, so the value fits in 64 bits. No sign and no
// spaces are allowed, and empty text fails. "4294967295" is accepted and "4294967296" is rejected
// at the range check.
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

// A line of the name index reads "Surname, Given Suffix". An alternate-name line carries "A" in
// AltNames and names its person in XRef; when XRef names no entry in the index, person stays as
// IndexLine leaves it.
IndexLine Genealogy::Index(uint32_t n) {
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    IndexLine line;
    std::string name = e.Column(IndiColumn::Surname);
    const std::string given = Joined({e.Column(IndiColumn::GivenNames), e.Column(IndiColumn::NameSuffix)});
    if (!given.empty()) name += ", " + given;
    line.name = U(name);
    line.lifespan = U(e.Column(IndiColumn::Lifespan));
    line.alternate = e.Column(IndiColumn::AltNames) == "A";
    if (!line.alternate) {
        line.person = n;
    } else {
        uint32_t main;
        if (ParseEntryNumber(e.Column(IndiColumn::XRef), main) && main < IndexSize()) line.person = main;
    }
    return line;
}

// The typed text is split at its first comma: "Smith, John" gives surname "Smith" and given name
// "John". Text with no comma is collated as it stands, so it matches as the beginning of a
// surname. The search relies on the individuals being in the collation order of their name keys,
// and returns IndexSize() when every key is below the one sought.
uint32_t Genealogy::FindName(const std::string& utf8Text) {
    std::string text = ToWindows1252Text(utf8Text);
    std::string surname = text, given;
    if (size_t comma = text.find(','); comma != std::string::npos) {
        surname = text.substr(0, comma);
        given = text.substr(comma + 1);
        while (!given.empty() && given.front() == ' ') given.erase(0, 1);
    }
    while (!surname.empty() && surname.back() == ' ') surname.pop_back();
    // One collator serves every call. wanted is collated once, and probe is reused for each entry
    // the search tries.
    static const KeyCollator collator;
    CollationKey wanted, probe;
    // "Smith," still goes through the full name key with an empty given name, while "Smith" does
    // not.
    const std::string wantedText = given.empty() && text.find(',') == std::string::npos
                                       ? surname
                                       : NameKeyOf(surname, given, "", "");
    collator.Collate(wantedText.data(), int(wantedText.size()), wanted);
    // The first entry of the name index whose key is not below the one sought.
    return PartitionPoint(IndexSize(), [&](uint32_t n) {
        const DatabaseEntry e = file_.Entry(IndividualsSection, n);
        const std::string key = NameKeyOf(e.Column(IndiColumn::Surname), e.Column(IndiColumn::GivenNames),
                                          e.Column(IndiColumn::Lifespan), e.Column(IndiColumn::NameSuffix));
        collator.Collate(key.data(), int(key.size()), probe);
        return CompareCollationKeys(probe, wanted) < 0;
    });
}

// Out-of-range numbers and alternate-name lines give an empty link, so a family pointing at either
// shows no person.
PersonLink Genealogy::Link(uint32_t n) {
    PersonLink link;
    if (n >= IndexSize()) return link;
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    if (e.Column(IndiColumn::AltNames) == "A") return link;
    link.number = n;
    link.name =
        U(Joined({e.Column(IndiColumn::GivenNames), e.Column(IndiColumn::Surname), e.Column(IndiColumn::NameSuffix)}));
    link.lifespan = U(e.Column(IndiColumn::Lifespan));
    return link;
}

// noteIds_ holds every id end to end, and each NoteKey keeps its id's offset, length, 8-byte
// prefix and entry number. notesIndexed_ makes the work happen once, until something clears the
// flag.
void Genealogy::IndexNotes() {
    if (notesIndexed_) return;
    notes_.clear();
    noteIds_.clear();
    notes_.reserve(file_.EntryCount(NotesSection));
    // The ids take less than the notes records hold; the room reserved and
    // not used is never touched.
    uint64_t notesBytes = 0;
    // The sum of the notes records' lengths is an upper bound on the bytes the ids need.
    for (uint32_t r = file_.FirstRecord(NotesSection); r < file_.EndRecord(NotesSection); ++r)
        notesBytes += file_.Records()[r].length;
    noteIds_.reserve(size_t(notesBytes));
    file_.ForEachColumn(NotesSection, EntryColumn(NoteColumn::Id), [&](uint32_t n, std::string_view id) {
        uint64_t prefix = 0;
        // The first 8 bytes are packed high byte first, padded with zeros, so "ab" becomes
        // 0x6162000000000000 and comparing prefixes matches comparing those bytes.
        for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < id.size() ? uint8_t(id[i]) : 0u);
        notes_.push_back({prefix, noteIds_.size(), uint32_t(id.size()), n});
        noteIds_.append(id);
    });
    // By the bytes of the id, the first 8 of them compared as one number
    // (an id holds no zero byte, so the zero fill sorts a shorter id first),
    // then by entry number, so that a lookup finds the first of equal ids.
    std::sort(notes_.begin(), notes_.end(), [this](const NoteKey& a, const NoteKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        // Bytes past the eighth are compared only when both ids have them. Otherwise equal
        // prefixes fall through to the length test.
        if (a.length > 8 && b.length > 8) {
            const int rest = std::memcmp(noteIds_.data() + a.offset + 8, noteIds_.data() + b.offset + 8,
                                         std::min(a.length, b.length) - 8);
            if (rest != 0) return rest < 0;
        }
        if (a.length != b.length) return a.length < b.length;
        return a.entry < b.entry;
    });
    notesIndexed_ = true;
}

// A binary search over the sorted keys gives the lowest-numbered entry among notes sharing an id,
// or -1 when no note has the id. noteComparisons_ counts each probe.
int64_t Genealogy::FindNote(const std::string& id) {
    if (!notesIndexed_) {
        // The index is made once per database, at the first note looked
        // for; what it reads counts against no page.
        const DatabaseFile::Work before = file_.WorkDone();
        IndexNotes();
        const DatabaseFile::Work& after = file_.WorkDone();
        pageStart_.entries += after.entries - before.entries;
        pageStart_.entryBytes += after.entryBytes - before.entryBytes;
        pageStart_.records += after.records - before.records;
        pageStart_.recordBytes += after.recordBytes - before.recordBytes;
    }
    const uint32_t at = PartitionPoint(uint32_t(notes_.size()), [&](uint32_t k) {
        ++noteComparisons_;
        return NoteId(notes_[k]) < id;
    });
    // The search gives the first id not below the one sought, so it still has to be checked for an
    // exact match.
    if (at == notes_.size() || NoteId(notes_[at]) != id) return -1;
    return notes_[at].entry;
}

// An empty id means the column names no note, so the index is not searched.
std::optional<std::string> Genealogy::Note(const std::string& id) {
    if (id.empty()) return std::nullopt;
    const int64_t n = FindNote(id);
    if (n < 0) return std::nullopt;
    return U(file_.Entry(NotesSection, uint32_t(n)).Column(NoteColumn::Text));
}

std::string Genealogy::NoteOf(const std::string& id) { return Note(id).value_or(""); }

// A snapshot of the file's work counters, which PageFull measures against.
void Genealogy::StartPage() { pageStart_ = file_.WorkDone(); }

// The page is full once the entries read, the entry text bytes or the record bytes since StartPage
// reach their limits.
bool Genealogy::PageFull() const {
    const DatabaseFile::Work& now = file_.WorkDone();
    return now.entries - pageStart_.entries >= PageEntryLimit ||
           now.entryBytes - pageStart_.entryBytes >= PageTextLimit ||
           now.recordBytes - pageStart_.recordBytes >= PageRecordLimit;
}

// The source's title, repository name and call number come through BuildSource. They, and
// c.source, stay unset when the column names no existing source.
CitationInfo Genealogy::Citation(uint32_t n) {
    CitationInfo c;
    c.number = n;
    const DatabaseEntry e = file_.Entry(CitationsSection, n);
    c.page = U(e.Column(CitationColumn::Page));
    c.eventType = U(e.Column(CitationColumn::EventType));
    c.role = U(e.Column(CitationColumn::Role));
    c.quality = U(e.Column(CitationColumn::Quality));
    c.date = U(e.Column(CitationColumn::EntryDate));
    c.text = U(e.Column(CitationColumn::Text));
    c.note = NoteOf(e.Column(CitationColumn::Note));
    uint32_t s;
    if (ParseEntryNumber(e.Column(CitationColumn::Source), s) && s < file_.EntryCount(SourcesSection)) {
        const SourceInfo source = BuildSource(s);
        c.source = s;
        c.sourceTitle = source.title;
        c.repository = source.repositoryName;
        c.callNumber = source.callNumber;
    }
    return c;
}

// Each distinct reference is built once, with times set to how often the list names it. On a full
// page the build stops, and more gets the count still to build. That count is taken from out's
// size, so out has to start empty.
template <typename Info, typename Build>
void Genealogy::BuildList(const std::string& list, char letter, int section, std::vector<Info>& out, size_t& more,
                          Build build) {
    const std::vector<Distinct> refs = DistinctReferences(list, letter, file_.EntryCount(section));
    for (const Distinct& r : refs) {
        if (PageFull()) {
            more = refs.size() - out.size();
            return;
        }
        out.push_back(build(r.number));
        out.back().times = r.times;
    }
}

void Genealogy::Citations(const std::string& list, std::vector<CitationInfo>& out, size_t& more) {
    BuildList(list, 'S', CitationsSection, out, more, [this](uint32_t n) { return Citation(n); });
}

void Genealogy::Events(const std::string& list, std::vector<EventInfo>& out, size_t& more) {
    BuildList(list, 'E', EventsSection, out, more, [this](uint32_t n) { return Event(n); });
}

EventInfo Genealogy::Event(uint32_t n) {
    EventInfo ev;
    ev.number = n;
    const DatabaseEntry e = file_.Entry(EventsSection, n);
    uint32_t code = 0;
    // A code that does not parse stays 0 and is named "Event".
    ParseEntryNumber(e.Column(EventColumn::Code), code);
    ev.code = int(code);
    ev.name = EventName(ev.code);
    ev.description = U(e.Column(EventColumn::Description));
    ev.date = U(e.Column(EventColumn::Date));
    ev.place = U(e.Column(EventColumn::Place));
    ev.address = U(e.Column(EventColumn::Address));
    ev.age = U(e.Column(EventColumn::Age));
    ev.agency = U(e.Column(EventColumn::Agency));
    ev.cause = U(e.Column(EventColumn::Cause));
    ev.husbandAge = U(e.Column(EventColumn::HusbandAge));
    ev.wifeAge = U(e.Column(EventColumn::WifeAge));
    ev.status = U(e.Column(EventColumn::Status));
    ev.temple = U(e.Column(EventColumn::Temple));
    ev.note = NoteOf(e.Column(EventColumn::Note));
    Citations(e.Column(EventColumn::Citations), ev.citations, ev.moreCitations);
    return ev;
}

// Only one step is followed, and only to a line that is not itself an alternate. Anything else
// returns n unchanged.
uint32_t Genealogy::MainEntry(uint32_t n) {
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    if (e.Column(IndiColumn::AltNames) != "A") return n;
    uint32_t main;
    if (ParseEntryNumber(e.Column(IndiColumn::XRef), main) && main < IndexSize() &&
        file_.Entry(IndividualsSection, main).Column(IndiColumn::AltNames) != "A")
        return main;
    return n;
}

// Only these public calls reset the page budget. The Build methods they call, and those those
// call, share one budget.
PersonInfo Genealogy::Person(uint32_t n) {
    StartPage();
    return BuildPerson(MainEntry(n));
}

FamilyInfo Genealogy::Family(uint32_t n) {
    StartPage();
    return BuildFamily(n, true);
}

SourceInfo Genealogy::Source(uint32_t n) {
    StartPage();
    return BuildSource(n);
}

// The entry's own name comes first in names, followed by its alternates in list order.
PersonInfo Genealogy::BuildPerson(uint32_t n) {
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    PersonInfo p;
    p.number = n;
    p.names.push_back(
        U(Joined({e.Column(IndiColumn::GivenNames), e.Column(IndiColumn::Surname), e.Column(IndiColumn::NameSuffix)})));
    const std::vector<Distinct> alternates = DistinctReferences(e.Column(IndiColumn::AltNames), 'A', IndexSize());
    for (size_t i = 0; i < alternates.size(); ++i) {
        if (PageFull()) {
            p.moreNames = alternates.size() - i;
            break;
        }
        const DatabaseEntry alt = file_.Entry(IndividualsSection, alternates[i].number);
        p.names.push_back(U(Joined({alt.Column(IndiColumn::GivenNames), alt.Column(IndiColumn::Surname),
                                    alt.Column(IndiColumn::NameSuffix)})));
    }
    p.sex = U(e.Column(IndiColumn::Sex));
    p.lifespan = U(e.Column(IndiColumn::Lifespan));
    p.refn = U(e.Column(IndiColumn::Refn));
    // The last birth and the last death reference count.
    const uint32_t events = file_.EntryCount(EventsSection);
    const std::string& summary = e.Column(IndiColumn::SummaryRefs);
    // An event is built for each, and each counts against the page.
    if (const int64_t b = LastReference(summary, 'B', events); b >= 0) p.birth = Event(uint32_t(b));
    if (const int64_t d = LastReference(summary, 'D', events); d >= 0) p.death = Event(uint32_t(d));
    Events(e.Column(IndiColumn::Events), p.events, p.moreEvents);
    p.note = NoteOf(e.Column(IndiColumn::NameNote));
    Citations(e.Column(IndiColumn::NameCitations), p.citations, p.moreCitations);
    const uint32_t families = file_.EntryCount(FamiliesSection);
    uint32_t parent;
    // The parent family's number is kept even on a full page, where only the built family is
    // skipped.
    if (ParseEntryNumber(e.Column(IndiColumn::ParentFamily), parent) && parent < families) {
        p.parentFamily = parent;
        if (!PageFull()) p.parents = BuildFamily(parent, false);
    }
    const std::vector<Distinct> spouses = DistinctReferences(e.Column(IndiColumn::SpouseFamilies), '@', families);
    // Every spouse family's number is recorded; the ones not built because the page is full are
    // counted in moreFamilies.
    for (const Distinct& r : spouses) {
        p.spouseFamilies.push_back(r.number);
        if (PageFull()) {
            ++p.moreFamilies;
            continue;
        }
        p.families.push_back(BuildFamily(r.number, false));
        p.families.back().times = r.times;
    }
    return p;
}

// whole is false for families shown inside a person's page. They get the couple, the marriage and
// the children, but no events, note or citations.
FamilyInfo Genealogy::BuildFamily(uint32_t n, bool whole) {
    FamilyInfo f;
    f.number = n;
    const DatabaseEntry e = file_.Entry(FamiliesSection, n);
    uint32_t who;
    // Link does the range and alternate-name checks, so a bad number leaves the spouse empty.
    if (ParseEntryNumber(e.Column(FamColumn::Husband), who)) f.husband = Link(who);
    if (ParseEntryNumber(e.Column(FamColumn::Wife), who)) f.wife = Link(who);
    f.childrenGiven = U(e.Column(FamColumn::ChildrenGiven));
    const uint32_t events = file_.EntryCount(EventsSection);
    if (const int64_t m = LastReference(e.Column(FamColumn::Marriage), 'E', events); m >= 0)
        f.marriage = Event(uint32_t(m));
    if (whole) {
        Events(e.Column(FamColumn::Events), f.events, f.moreEvents);
        f.note = NoteOf(e.Column(FamColumn::Note));
        Citations(e.Column(FamColumn::Citations), f.citations, f.moreCitations);
    }
    uint32_t first, count;
    const uint32_t children = file_.EntryCount(ChildrenSection);
    // The children are a run in the children section, starting at FirstChild and ChildCount
    // entries long. Both columns must parse, and the run must start inside the section.
    if (ParseEntryNumber(e.Column(FamColumn::FirstChild), first) &&
        ParseEntryNumber(e.Column(FamColumn::ChildCount), count) && first < children) {
        // The end is clamped to the section without adding first + count, which could overflow.
        // With 10 children, first 8 and count 5: 5 > 2, so end is 10.
        const uint32_t end = count > children - first ? children : first + count;
        for (uint32_t c = first; c < end; ++c) {
            if (PageFull()) {
                f.moreChildren = end - c;
                break;
            }
            const DatabaseEntry child = file_.Entry(ChildrenSection, c);
            PersonLink link;
            uint32_t person;
            if (ParseEntryNumber(child.Column(ChildColumn::Child), person)) link = Link(person);
            // The pedigree is kept even when the child column names no person.
            link.pedigree = U(child.Column(ChildColumn::Pedigree));
            f.children.push_back(link);
        }
    }
    return f;
}

// The chain runs source → repository citation → repository. Each step is taken only when its
// column holds an entry number inside the next section.
SourceInfo Genealogy::BuildSource(uint32_t n) {
    SourceInfo s;
    s.number = n;
    const DatabaseEntry e = file_.Entry(SourcesSection, n);
    s.note = NoteOf(e.Column(SourceColumn::Note));
    s.events = U(e.Column(SourceColumn::Events));
    s.date = U(e.Column(SourceColumn::Date));
    s.place = U(e.Column(SourceColumn::Place));
    s.agency = U(e.Column(SourceColumn::Agency));
    s.author = U(e.Column(SourceColumn::Author));
    s.title = U(e.Column(SourceColumn::Title));
    s.text = U(e.Column(SourceColumn::Text));
    s.publication = U(e.Column(SourceColumn::Publication));
    s.sourceNumber = U(e.Column(SourceColumn::Number));
    uint32_t rc;
    if (ParseEntryNumber(e.Column(SourceColumn::RepoCitation), rc) && rc < file_.EntryCount(RepoCitationsSection)) {
        const DatabaseEntry c = file_.Entry(RepoCitationsSection, rc);
        s.callNumber = U(c.Column(RepoCitationColumn::CallNumber));
        s.media = U(c.Column(RepoCitationColumn::Media));
        uint32_t r;
        if (ParseEntryNumber(c.Column(RepoCitationColumn::Repository), r) &&
            r < file_.EntryCount(RepositoriesSection)) {
            const DatabaseEntry repo = file_.Entry(RepositoriesSection, r);
            s.repository = r;
            s.repositoryName = U(repo.Column(RepoColumn::Name));
            s.repositoryAddress = U(repo.Column(RepoColumn::Address));
        }
    }
    return s;
}

namespace {

// The checks of FindProblems: one method per section, each checking the
// references of the current entry.
class ProblemFinder {
public:
    // The entry count of each section is read once here. Every range check below uses these
    // counts.
    ProblemFinder(DatabaseFile& file, size_t limit, bool countAll, std::function<bool(const std::string&)> noteExists)
        : file_(file), limit_(limit), countAll_(countAll), noteExists_(std::move(noteExists)) {
        for (int s = 0; s < DatabaseSectionCount; ++s) count_[s] = file_.EntryCount(s);
    }

    // Every section in database order; the problems found, and in leftOut
    // the number of those not listed.
    std::vector<DatabaseProblem> Run(size_t& leftOut) {
        // ReadTargets has to run before the loop, because the individual and family checks index
        // its tables.
        ReadTargets();
        for (section_ = 0; section_ < DatabaseSectionCount; ++section_) {
            // Once limit problems are listed the scan stops, unless countAll_ asks it to go on
            // counting those left out.
            for (entry_ = 0; entry_ < count_[section_] && (countAll_ || problems_.size() < limit_); ++entry_) {
                const DatabaseEntry e = file_.Entry(section_, entry_);
                current_ = &e;
                CheckEntry();
            }
        }
        // The last problem reported may have repeats still to be added to its text.
        CloseLast();
        leftOut = leftOut_;
        return std::move(problems_);
    }

private:
    // What the checks need of the entries that references point at, read in
    // one pass each rather than entry by entry: whether an individual line
    // is an alternate name and whose, and each event's code.
    void ReadTargets() {
        // owner_ is -1 for lines that are not alternates and for those whose XRef does not parse.
        alternate_.assign(count_[IndividualsSection], false);
        owner_.assign(count_[IndividualsSection], -1);
        for (uint32_t n = 0; n < count_[IndividualsSection]; ++n) {
            const DatabaseEntry e = file_.Entry(IndividualsSection, n);
            alternate_[n] = e.Column(IndiColumn::AltNames) == "A";
            uint32_t main;
            if (alternate_[n] && ParseEntryNumber(e.Column(IndiColumn::XRef), main)) owner_[n] = main;
        }
        codes_.assign(count_[EventsSection], 0);
        for (uint32_t n = 0; n < count_[EventsSection]; ++n) {
            uint32_t code = 0;
            ParseEntryNumber(file_.Entry(EventsSection, n).Column(EventColumn::Code), code);
            // Codes above 254 become 255, which EventName names "Event".
            codes_[n] = uint8_t(code < 255 ? code : 255);
        }
    }

    void CheckEntry() {
        switch (section_) {
        case IndividualsSection:
            CheckIndividual();
            break;
        case EventsSection:
            CheckNote(EventColumn::Note);
            CheckList(EventColumn::Citations, 'S', CitationsSection);
            break;
        case CitationsSection:
            CheckNumber(CitationColumn::Source, SourcesSection);
            CheckNote(CitationColumn::Note);
            break;
        case RepoCitationsSection:
            CheckNumber(RepoCitationColumn::Repository, RepositoriesSection);
            CheckNote(RepoCitationColumn::Note);
            break;
        case FamiliesSection:
            CheckFamily();
            break;
        case ChildrenSection:
            CheckPerson(ChildColumn::Child);
            CheckNote(ChildColumn::Note);
            CheckList(ChildColumn::Citations, 'S', CitationsSection);
            break;
        case SourcesSection:
            CheckNumber(SourceColumn::RepoCitation, RepoCitationsSection);
            CheckNote(SourceColumn::Note);
            break;
        case RepositoriesSection:
            CheckNote(RepoColumn::Note);
            break;
        default:
            break;
        }
    }

    void CheckIndividual() {
        using C = IndiColumn;
        const DatabaseEntry& e = *current_;
        // An alternate-name line is checked only for its owner. The rest of its columns are not
        // examined.
        if (e.Column(C::AltNames) == "A") {
            uint32_t main;
            if (!ParseEntryNumber(e.Column(C::XRef), main) || main >= count_[0])
                Report(C::XRef, "an alternate name whose person does not exist");
            else if (alternate_[main])
                Report(C::XRef, "an alternate name of another alternate name");
            return;
        }
        // The link must hold both ways: each listed entry must be an alternate line whose XRef
        // names this person.
        for (const ColumnReference& r : ParseReferences(e.Column(C::AltNames))) {
            if (!r.valid || r.letter != 'A' || r.number >= count_[0]) {
                Report(C::AltNames, "alternate name reference points nowhere");
                continue;
            }
            if (!alternate_[r.number] || owner_[r.number] != int64_t(entry_))
                Report(C::AltNames, "entry " + std::to_string(r.number) + " is not an alternate name of this person");
        }
        CheckList(C::SpouseFamilies, '@', FamiliesSection);
        CheckNumber(C::ParentFamily, FamiliesSection);
        for (const ColumnReference& r : ParseReferences(e.Column(C::SummaryRefs))) {
            if (!r.valid || (r.letter != 'B' && r.letter != 'D') || r.number >= count_[EventsSection]) {
                Report(C::SummaryRefs, "birth or death reference points nowhere");
                continue;
            }
            // By EventNames, a birth is codes 1–3 (Birth, Baptism, Christening) and a death is
            // codes 4–7 (Death, Burial, Cremation, Probate).
            if (r.letter == 'B')
                CheckEventCode(C::SummaryRefs, r.number, [](int c) { return c >= 1 && c <= 3; }, "a birth");
            else
                CheckEventCode(C::SummaryRefs, r.number, [](int c) { return c >= 4 && c <= 7; }, "a death");
        }
        CheckList(C::Events, 'E', EventsSection);
        CheckNote(C::NameNote);
        CheckList(C::NameCitations, 'S', CitationsSection);
    }

    void CheckFamily() {
        using C = FamColumn;
        const DatabaseEntry& e = *current_;
        CheckPerson(C::Husband);
        CheckPerson(C::Wife);
        CheckList(C::Marriage, 'E', EventsSection);
        // Out-of-range marriage references were already reported by CheckList; CheckEventCode
        // passes over them.
        for (const ColumnReference& r : ParseReferences(e.Column(C::Marriage)))
            if (r.valid && r.letter == 'E')
                CheckEventCode(C::Marriage, r.number, [](int c) { return c == 8; }, "a marriage");
        CheckList(C::Events, 'E', EventsSection);
        CheckNote(C::Note);
        CheckList(C::Citations, 'S', CitationsSection);
        uint32_t first = 0, n = 0;
        const std::string& firstChild = e.Column(C::FirstChild);
        const std::string& childCount = e.Column(C::ChildCount);
        const bool hasFirst = !firstChild.empty(), hasCount = !childCount.empty();
        // FirstChild and ChildCount must both be given or both be empty, and both must parse. With
        // 10 children, first 8 and count 5, the end 13 is past the section and is reported. The
        // sum is taken in 64 bits so it cannot wrap.
        if (hasFirst != hasCount ||
            (hasFirst && (!ParseEntryNumber(firstChild, first) || !ParseEntryNumber(childCount, n))))
            Report(hasFirst ? C::FirstChild : C::ChildCount, "the child run needs a first child and a count");
        else if (hasFirst && (uint64_t(first) + n > count_[ChildrenSection]))
            Report(C::FirstChild, "the child run " + firstChild + "+" + childCount + " ends past the children (" +
                                      std::to_string(count_[ChildrenSection]) + ")");
    }

    // The checks name a column by its layout; the report gives its number in
    // the entry. The same fault repeated in one column is counted rather than
    // listed again.
    template <typename Column>
    void Report(Column column, const std::string& what) {
        // Only a repeat of the same fault, in the same column of the same entry, reported straight
        // after the first one, is merged. Whether it is listed is settled at its first report. A
        // problem left out adds one to leftOut_, however often it repeats.
        const int k = EntryColumn(column);
        if (last_.section == section_ && last_.entry == entry_ && last_.column == k && last_.what == what) {
            ++last_.times;
            return;
        }
        CloseLast();
        last_ = {section_, entry_, k, what, 1, problems_.size() < limit_};
        if (!last_.listed) {
            ++leftOut_;
            return;
        }
        std::string text = std::string(DatabaseSectionName(section_)) + " " + std::to_string(entry_) + ", column " +
                           std::to_string(k) + " (\"" + Quoted(current_->Column(column)) + "\"): " + what;
        problems_.push_back({section_, entry_, text});
    }

    void CloseLast() {
        // A listed problem is always the last one pushed, because nothing is pushed between its
        // report and this call.
        if (last_.listed && last_.times > 1) problems_.back().text += " (" + std::to_string(last_.times) + " times)";
    }

    static std::string SectionWord(int s) { return std::string(DatabaseSectionName(s)); }

    // A list of references of one letter into one section.
    template <typename Column>
    void CheckList(Column column, char letter, int target) {
        // Each bad reference is reported, and Report merges the ones in a row that share a
        // message.
        for (const ColumnReference& r : ParseReferences(current_->Column(column))) {
            if (!r.valid || r.letter != letter)
                Report(column, std::string("not a list of '") + letter + "' references");
            else if (r.number >= count_[target])
                Report(column, letter + std::to_string(r.number) + " points past the " + SectionWord(target) + " (" +
                                   std::to_string(count_[target]) + ")");
        }
    }

    template <typename Column>
    int64_t CheckNumber(Column column, int target) {
        const std::string& text = current_->Column(column);
        if (text.empty()) return -1;
        uint32_t n;
        if (!ParseEntryNumber(text, n)) {
            Report(column, "not an entry number");
            return -1;
        }
        if (n >= count_[target]) {
            Report(column, "points past the " + SectionWord(target) + " (" + std::to_string(count_[target]) + ")");
            return -1;
        }
        return n;
    }

    template <typename Column>
    void CheckNote(Column column) {
        const std::string& id = current_->Column(column);
        if (!id.empty() && !noteExists_(id)) Report(column, "no note has this id");
    }

    template <typename Column>
    void CheckPerson(Column column) {
        int64_t n = CheckNumber(column, IndividualsSection);
        // n is inside the individuals, since CheckNumber returned it.
        if (n >= 0 && alternate_[size_t(n)]) Report(column, "points at an alternate name, not at a person");
    }

    template <typename Column>
    void CheckEventCode(Column column, uint32_t event, bool (*fits)(int), const char* kind) {
        // Out-of-range events were reported by the list check and are not checked again here.
        if (event >= count_[EventsSection]) return;
        const int code = codes_[event];
        if (!fits(code))
            Report(column, "event " + std::to_string(event) + " is a " + EventName(code) + ", not " + kind);
    }

    DatabaseFile& file_;
    const size_t limit_;
    const bool countAll_;   // go on past the limit to count the problems left out
    std::function<bool(const std::string&)> noteExists_;
    uint32_t count_[DatabaseSectionCount];
    std::vector<bool> alternate_;
    std::vector<int64_t> owner_;
    std::vector<uint8_t> codes_;

    std::vector<DatabaseProblem> problems_;
    size_t leftOut_ = 0;
    int section_ = 0;
    uint32_t entry_ = 0;
    const DatabaseEntry* current_ = nullptr;
    // The last problem reported.
    struct Last {
        // The "no problem yet" state. A section of -1 matches no real entry, so the first report
        // is never merged.
        int section = -1;
        uint32_t entry = 0;
        int column = 0;
        std::string what;
        uint32_t times = 0;
        bool listed = false;
    } last_;
};

}  // namespace

// A non-null more turns on countAll_, so the scan runs to the end to count what was left out. Each
// note check goes through FindNote and adds to noteComparisons_.
std::vector<DatabaseProblem> Genealogy::FindProblems(size_t limit, size_t* more) {
    ProblemFinder finder(file_, limit, more != nullptr, [this](const std::string& id) { return FindNote(id) >= 0; });
    // Building the index here, rather than inside FindNote, leaves its reading cost out of
    // pageStart_.
    IndexNotes();
    size_t leftOut = 0;
    std::vector<DatabaseProblem> problems = finder.Run(leftOut);
    if (more) *more = leftOut;
    return problems;
}
