#include "pdb/GedcomExport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include "gedcom/DateValues.h"
#include "pdb/Genealogy.h"

namespace {

// The tag of each event code, for the codes a conversion gives.
const char* const EventTags[] = {
    "EVEN", "BIRT", "BAPM", "CHR",  "DEAT", "BURI", "CREM", "PROB", "MARR", "MARB", "MARC", "MARL",
    "MARS", "ANUL", "CENS", "DIV",  "DIVF", "ENGA", "CAST", "DSCR", "EDUC", "IDNO", "NATI", "NCHI",
    "NMR",  "OCCU", "PROP", "RELI", "RESI", "SSN",  "TITL", "ADOP", "BARM", "BASM", "BLES", "CHRA",
    "CONF", "FCOM", "ORDN", "NATU", "EMIG", "IMMI", "WILL", "GRAD", "RETI", "EVEN", "NOTE", "BAPL",
    "CONL", "ENDL", "SLGC", "SLGS", "_HIST", "_MILI", "_MDCL", "_DEG",
};
constexpr int EventTagCount = int(sizeof EventTags / sizeof EventTags[0]);
constexpr int NoteCode = 46;
constexpr int ResidenceCode = 28;

const char* EventTag(int code) { return code >= 0 && code < EventTagCount ? EventTags[code] : "EVEN"; }

// Whether a conversion reads the event's tag back in a family's record, or
// in a person's; an event of a code it does not (one an odd tag gave) is
// written as a plain EVEN with its text as the TYPE.
bool ReadBack(int code, bool family) {
    if (family) return (code >= 8 && code <= 17) || code == 45 || code == 51;
    return (code >= 1 && code <= 7) || code == 14 || (code >= 18 && code <= 50) || code >= 52;
}

// Attributes carry their text as the value of their first line; the other
// events carry it as their TYPE. A residence is an event: a conversion
// keeps no value of a RESI line.
bool IsAttribute(int code) { return (code >= 18 && code <= 30 && code != ResidenceCode) || (code >= 52 && code <= 55); }

// The longest line of the format, in characters.
constexpr size_t LineLimit = 255;

size_t Digits(uint64_t n) {
    size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ids compared with their runs of digits as numbers ("I2" before "I10"),
// then byte by byte.
bool IdBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

// An id as a cross-reference can carry it: blanks (a conversion makes a
// control character in an id a blank), '@' signs and letters beyond ASCII
// (longer in UTF-8, so that a shortened id would be shortened again) made '_'.
std::string SafeId(std::string id) {
    for (char& c : id) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == ' ' || c == '@' || b < 0x20 || b >= 0x7F) c = '_';
    }
    return id;
}

// Pieces of text for a first line that holds firstMax characters of it and
// continuation lines that hold restMax: a cut never leaves a blank at either
// side of it, because readers drop the blanks that begin or end a value.
std::vector<std::string_view> Pieces(std::string_view text, size_t firstMax, size_t restMax) {
    std::vector<std::string_view> pieces;
    size_t max = firstMax;
    while (text.size() > max) {
        size_t cut = max;
        while (cut > 1 && (text[cut] == ' ' || text[cut - 1] == ' ')) --cut;
        if (cut <= 1) {
            // Blanks all the way back: cut after them instead.
            cut = max;
            while (cut < text.size() && text[cut] == ' ') ++cut;
            if (cut >= text.size()) break;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
        max = restMax;
    }
    pieces.push_back(text);
    return pieces;
}

class Exporter {
public:
    Exporter(DatabaseFile& file, const std::string& version, const std::function<void(std::string_view)>& write)
        : file_(file), version_(version), write_(write) {}

    GedcomExportSummary Run();

private:
    // ---- output ----
    void Flush() {
        if (!out_.empty()) write_(out_);
        out_.clear();
    }
    // One line; value is Windows-1252 text.
    // xref, when given, names the record the line begins.
    void Line(int level, std::string_view tag, std::string_view value = {}, const std::string& xref = {}) {
        out_ += std::to_string(level);
        out_ += ' ';
        if (!xref.empty()) out_ += "@" + Windows1252ToUtf8(xref) + "@ ";
        out_ += tag;
        // A reader drops the blanks a value begins with; so does the export,
        // so that what it writes is what is read back.
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (!value.empty()) {
            out_ += ' ';
            std::string clean(value);
            for (char& c : clean)
                if (c == '\r' || c == '\n') c = ' ';
            out_ += Windows1252ToUtf8(clean);
        }
        out_ += '\n';
        if (out_.size() >= (size_t(256) << 10)) Flush();
    }
    void Pointer(int level, std::string_view tag, const std::string& id) { Line(level, tag, "@" + id + "@"); }
    size_t Room(int level, std::string_view tag, const std::string& xref = {}) const {
        const size_t used = Digits(uint64_t(level)) + tag.size() + 2 + (xref.empty() ? 0 : xref.size() + 3);
        return used < LineLimit - 16 ? LineLimit - used : 16;
    }
    // Text on a line of its own, continued with CONC; nothing for no text.
    void Text(int level, std::string_view tag, const std::string& text) {
        if (text.empty()) return;
        const auto pieces = Pieces(text, Room(level, tag), Room(level + 1, "CONC"));
        Line(level, tag, pieces[0]);
        for (size_t i = 1; i < pieces.size(); ++i) Line(level + 1, "CONC", pieces[i]);
    }
    // Note text: a line break (a newline in the database, a carriage return
    // in the conversion's files) is an empty CONT line, and the text after it
    // goes on in CONC lines, which a conversion reads back as the break.
    void NoteText(int level, std::string_view tag, std::string_view text, const std::string& xref = {}) {
        bool first = true;
        for (;;) {
            const size_t cr = text.find_first_of("\r\n");
            const std::string_view segment = text.substr(0, cr);
            // Text that begins with '@' could be read as a pointer: it goes
            // on in a CONC line after an empty first line.
            const bool inConc = !first || (!segment.empty() && segment.front() == '@');
            if (first && inConc) Line(level, tag, {}, xref);
            if (!inConc || !segment.empty()) {
                const auto pieces = Pieces(segment, inConc ? Room(level + 1, "CONC") : Room(level, tag, xref),
                                           Room(level + 1, "CONC"));
                for (size_t i = 0; i < pieces.size(); ++i) {
                    if (!inConc && i == 0) Line(level, tag, pieces[0], xref);
                    else Line(level + 1, "CONC", pieces[i]);
                }
            }
            first = false;
            if (cr == std::string_view::npos) break;
            Line(level + 1, "CONT");
            text.remove_prefix(cr + 1);
        }
    }

    // ---- references ----
    // Each fault is reported once, however often the entry is written.
    void LeftOut(int section, uint32_t entry, int column, const std::string& what) {
        std::string text = std::string(DatabaseSectionName(section)) + " " + std::to_string(entry) + ", column " +
                           std::to_string(column) + ": " + what;
        if (reported_.insert(text).second) summary_.leftOut.push_back(std::move(text));
    }
    // The numbers of a list of references of one letter into a section;
    // those that point nowhere are reported and left out.
    std::vector<uint32_t> List(const std::string& text, char letter, int target, int section, uint32_t entry,
                               int column) {
        std::vector<uint32_t> out;
        for (const ColumnReference& r : ParseReferences(text)) {
            if (r.valid && r.letter == letter && r.number < count_[target])
                out.push_back(r.number);
            else
                LeftOut(section, entry, column,
                        std::string(1, r.letter) + (r.valid ? std::to_string(r.number) : "") +
                            " points nowhere in the " + DatabaseSectionName(target));
        }
        return out;
    }
    // An entry number into a section; -1 for none or one that points nowhere.
    int64_t Number(const std::string& text, int target, int section, uint32_t entry, int column) {
        if (text.empty()) return -1;
        uint32_t n;
        if (ParseEntryNumber(text, n) && n < count_[target]) return n;
        LeftOut(section, entry, column, "\"" + Windows1252ToUtf8(text) + "\" points nowhere in the " +
                                            DatabaseSectionName(target));
        return -1;
    }
    // A main individual entry; -1 for none or a reference to anything else.
    int64_t Person(const std::string& text, int section, uint32_t entry, int column) {
        const int64_t n = Number(text, IndividualsSection, section, entry, column);
        if (n >= 0 && !isMain_[size_t(n)]) {
            LeftOut(section, entry, column, "individual " + text + " is an alternate name, not a person");
            return -1;
        }
        return n;
    }
    std::string Id(char prefix, uint32_t n, int section) const {
        std::string digits = std::to_string(n);
        const size_t width = widths_[section];
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        return prefix + digits;
    }
    std::string FamilyId(uint32_t n) const { return Id('F', n, FamiliesSection); }
    std::string SourceId(uint32_t n) const { return Id('S', n, SourcesSection); }
    std::string RepositoryId(uint32_t n) const { return Id('R', n, RepositoriesSection); }

    // A note of an owner: its text where only the owner has it (a note the
    // conversion numbered), else a pointer to its NOTE record.
    void Note(int level, const std::string& id, int section, uint32_t entry, int column) {
        if (id.empty()) return;
        const auto it = noteEntry_.find(id);
        if (it == noteEntry_.end()) {
            LeftOut(section, entry, column, "no note has the id \"" + Windows1252ToUtf8(id) + "\"");
            return;
        }
        if (AllDigits(id)) {
            NoteText(level, "NOTE", file_.Entry(NotesSection, it->second).Column(NoteColumn::Text));
        } else {
            Pointer(level, "NOTE", SafeId(id));
        }
    }
    // Whether the note is one the owner has alone; its text then in text.
    bool InlineNote(const std::string& id, std::string& text) {
        if (!AllDigits(id)) return false;
        const auto it = noteEntry_.find(id);
        if (it == noteEntry_.end()) return false;
        text = file_.Entry(NotesSection, it->second).Column(NoteColumn::Text);
        return true;
    }

    void Citations(int level, const std::string& list, int section, uint32_t entry, int column) {
        for (uint32_t c : List(list, 'S', CitationsSection, section, entry, column)) Citation(level, c);
    }
    void Citation(int level, uint32_t n);
    void Event(int level, uint32_t n, bool family = false);
    void Events(int level, const std::string& list, int section, uint32_t entry, int column) {
        for (uint32_t e : List(list, 'E', EventsSection, section, entry, column))
            Event(level, e, section == FamiliesSection);
    }
    void Name(const DatabaseEntry& e, uint32_t n);
    int EventCode(uint32_t n);
    int32_t EventKey(uint32_t n);
    // The birth and death a conversion of the export takes as the summary
    // events, and the list of the others.
    void ChooseSummaries(int64_t& birth, int64_t& death, std::vector<uint32_t>& listed);
    void Individual(uint32_t n);
    void Family(uint32_t n);
    void Source(uint32_t n);
    void Repository(uint32_t n);
    void Header();
    void ReadLinks();
    // The key the conversion sorts a child link by, after its family: the
    // child's birth key, blank-padded.
    std::string BirthKey(uint32_t person);

    DatabaseFile& file_;
    std::string version_;
    const std::function<void(std::string_view)>& write_;
    std::string out_;
    GedcomExportSummary summary_;
    std::set<std::string> reported_;
    uint32_t count_[DatabaseSectionCount] = {};
    size_t widths_[DatabaseSectionCount] = {};
    std::vector<bool> isMain_;
    std::vector<std::string> xref_;
    std::vector<uint32_t> rank_;         // a person's place in the file
    std::unordered_map<std::string, uint32_t> noteEntry_;   // the first entry of each note id
    std::vector<int64_t> linkFamily_;    // the family of each child link, -1 for none
    std::vector<int64_t> linkChild_;     // the person of each child link, -1 for none
    std::vector<std::vector<uint32_t>> familyLinks_;
    std::vector<std::vector<uint32_t>> personLinks_;
    DateWords dateWords_;
};

void Exporter::Header() {
    const DatabaseAppInfo& a = file_.AppInfo();
    // The character set first: a reader decodes the lines after it, the
    // header's own date and file name among them.
    Line(0, "HEAD");
    Line(1, "CHAR", "UTF-8");
    Line(1, "GEDC");
    Line(2, "VERS", "5.5.1");
    Line(2, "FORM", "LINEAGE-LINKED");
    Line(1, "SOUR", "Kinloom");
    Line(2, "VERS", version_);
    Line(2, "NAME", "Kinloom");
    if (!a.headerDate.empty()) Line(1, "DATE", a.headerDate);
    if (!a.sourceName.empty()) Line(1, "FILE", a.sourceName);
}

void Exporter::Citation(int level, uint32_t n) {
    using C = CitationColumn;
    const DatabaseEntry c = file_.Entry(CitationsSection, n);
    const int64_t source = Number(c.Column(C::Source), SourcesSection, CitationsSection, n, EntryColumn(C::Source));
    const std::string& noteId = c.Column(C::Note);
    std::string text;
    bool noteDone = false;
    if (source >= 0) {
        Pointer(level, "SOUR", SourceId(uint32_t(source)));
    } else if (InlineNote(noteId, text)) {
        // A citation without a source: its text is the value.
        NoteText(level, "SOUR", text);
        noteDone = true;
    } else {
        Line(level, "SOUR");
    }
    Text(level + 1, "PAGE", c.Column(C::Page));
    if (!c.Column(C::EventType).empty() || !c.Column(C::Role).empty()) {
        Line(level + 1, "EVEN", c.Column(C::EventType));
        Text(level + 2, "ROLE", c.Column(C::Role));
    }
    Text(level + 1, "QUAY", c.Column(C::Quality));
    if (!c.Column(C::EntryDate).empty() || !c.Column(C::Text).empty()) {
        Line(level + 1, "DATA");
        Text(level + 2, "DATE", c.Column(C::EntryDate));
        Text(level + 2, "TEXT", c.Column(C::Text));
    }
    if (!noteDone) Note(level + 1, noteId, CitationsSection, n, EntryColumn(C::Note));
}

void Exporter::Event(int level, uint32_t n, bool family) {
    using C = EventColumn;
    const DatabaseEntry e = file_.Entry(EventsSection, n);
    uint32_t code = 0;
    ParseEntryNumber(e.Column(C::Code), code);
    int k = code < uint32_t(EventTagCount) ? int(code) : 0;
    if (!ReadBack(k, family)) k = 0;
    const std::string& description = e.Column(C::Description);
    const bool attribute = IsAttribute(k);
    if (k == NoteCode) {
        // A note of its owner: the note is the line's own text.
        const std::string& id = e.Column(C::Note);
        std::string text;
        if (InlineNote(id, text)) {
            NoteText(level, "NOTE", text);
        } else if (!id.empty() && noteEntry_.count(id)) {
            Pointer(level, "NOTE", SafeId(id));
        } else {
            if (!id.empty()) LeftOut(EventsSection, n, EntryColumn(C::Note), "no note has the id \"" + id + "\"");
            Line(level, "NOTE");
        }
    } else if (attribute) {
        if (description.empty()) Line(level, EventTag(k));
        else Text(level, EventTag(k), description);
    } else {
        Line(level, EventTag(k));
    }
    if (!attribute) Text(level + 1, "TYPE", description);
    Text(level + 1, "DATE", e.Column(C::Date));
    Text(level + 1, "PLAC", e.Column(C::Place));
    Text(level + 1, "ADDR", e.Column(C::Address));
    Text(level + 1, "AGE", e.Column(C::Age));
    Text(level + 1, "AGNC", e.Column(C::Agency));
    Text(level + 1, "CAUS", e.Column(C::Cause));
    if (!e.Column(C::HusbandAge).empty()) {
        Line(level + 1, "HUSB");
        Line(level + 2, "AGE", e.Column(C::HusbandAge));
    }
    if (!e.Column(C::WifeAge).empty()) {
        Line(level + 1, "WIFE");
        Line(level + 2, "AGE", e.Column(C::WifeAge));
    }
    Text(level + 1, "STAT", e.Column(C::Status));
    Text(level + 1, "TEMP", e.Column(C::Temple));
    if (k != NoteCode) Note(level + 1, e.Column(C::Note), EventsSection, n, EntryColumn(C::Note));
    Citations(level + 1, e.Column(C::Citations), EventsSection, n, EntryColumn(C::Citations));
}

void Exporter::Name(const DatabaseEntry& e, uint32_t n) {
    using C = IndiColumn;
    std::string value = e.Column(C::GivenNames);
    if (!value.empty()) value += ' ';
    value += "/" + e.Column(C::Surname) + "/";
    if (!e.Column(C::NameSuffix).empty()) value += " " + e.Column(C::NameSuffix);
    Line(1, "NAME", value);
    Note(2, e.Column(C::NameNote), IndividualsSection, n, EntryColumn(C::NameNote));
    Citations(2, e.Column(C::NameCitations), IndividualsSection, n, EntryColumn(C::NameCitations));
}

std::string Exporter::BirthKey(uint32_t person) {
    const DatabaseEntry e = file_.Entry(IndividualsSection, person);
    int64_t birth = -1;
    for (const ColumnReference& r : ParseReferences(e.Column(IndiColumn::SummaryRefs)))
        if (r.valid && r.letter == 'B' && r.number < count_[EventsSection]) birth = r.number;
    int32_t key = 0;
    if (birth >= 0) {
        std::string date = file_.Entry(EventsSection, uint32_t(birth)).Column(EventColumn::Date);
        char year[8] = "";
        key = DateSortKey(date.data(), year, dateWords_);
    }
    std::string text = std::to_string(key);
    if (text.size() < 8) text.append(8 - text.size(), ' ');
    return text;
}

int Exporter::EventCode(uint32_t n) {
    uint32_t code = 0;
    ParseEntryNumber(file_.Entry(EventsSection, n).Column(EventColumn::Code), code);
    return code < uint32_t(EventTagCount) ? int(code) : 0;
}

int32_t Exporter::EventKey(uint32_t n) {
    std::string date = file_.Entry(EventsSection, n).Column(EventColumn::Date);
    char year[8] = "";
    return DateSortKey(date.data(), year, dateWords_);
}

void Exporter::ChooseSummaries(int64_t& birth, int64_t& death, std::vector<uint32_t>& listed) {
    // A conversion takes the first BIRT as the birth, a CHR or BAPM only
    // when no BIRT follows; the first DEAT as the death, a BURI or CREM only
    // when no DEAT follows, a PROB only when none of the three follows. A
    // database may hold a summary that loses to an event of its list when
    // written first (the list's event was out of the reader's sight): the
    // summary is then the event that wins, and the one it replaces joins
    // the list in the order of its date key, where a conversion keeps it.
    auto rank = [&](int code, bool forBirth) {
        if (forBirth) return code == 1 ? 2 : (code == 2 || code == 3) ? 1 : 0;
        return code == 4 ? 3 : (code == 5 || code == 6) ? 2 : code == 7 ? 1 : 0;
    };
    auto promote = [&](int64_t& summary, bool forBirth) {
        const int own = summary < 0 ? 0 : rank(EventCode(uint32_t(summary)), forBirth);
        size_t best = listed.size();
        int bestRank = own;
        for (size_t i = 0; i < listed.size(); ++i) {
            const int r = rank(EventCode(listed[i]), forBirth);
            if (r > bestRank) {
                bestRank = r;
                best = i;
            }
        }
        if (best == listed.size()) return;
        const int64_t replaced = summary;
        summary = listed[best];
        listed.erase(listed.begin() + std::ptrdiff_t(best));
        if (replaced < 0) return;
        const uint32_t demoted = uint32_t(replaced);
        const int32_t key = EventKey(demoted);
        size_t at = 0;
        while (at < listed.size() && EventKey(listed[at]) <= key) ++at;
        listed.insert(listed.begin() + std::ptrdiff_t(at), demoted);
    };
    promote(birth, true);
    promote(death, false);
}

void Exporter::Individual(uint32_t n) {
    using C = IndiColumn;
    const DatabaseEntry e = file_.Entry(IndividualsSection, n);
    const auto column = [](C c) { return EntryColumn(c); };
    Line(0, "INDI", {}, xref_[n]);
    Name(e, n);
    for (uint32_t alt : List(e.Column(C::AltNames), 'A', IndividualsSection, IndividualsSection, n, column(C::AltNames))) {
        const DatabaseEntry a = file_.Entry(IndividualsSection, alt);
        uint32_t owner;
        if (isMain_[alt] || !ParseEntryNumber(a.Column(C::XRef), owner) || owner != n) {
            LeftOut(IndividualsSection, n, column(C::AltNames),
                    "entry " + std::to_string(alt) + " is not an alternate name of this person");
            continue;
        }
        Name(a, alt);
    }
    // One SEX line per letter kept (a conversion keeps the first letter of
    // each); a blank cannot stand as a value.
    for (char s : e.Column(C::Sex))
        if (static_cast<unsigned char>(s) > ' ') Line(1, "SEX", std::string(1, s));
    Text(1, "REFN", e.Column(C::Refn));
    // The summary events first, so that a conversion takes them as the
    // birth and the death again.
    int64_t birth = -1, death = -1;
    for (const ColumnReference& r : ParseReferences(e.Column(C::SummaryRefs))) {
        if (r.valid && r.number < count_[EventsSection] && (r.letter == 'B' || r.letter == 'D'))
            (r.letter == 'B' ? birth : death) = r.number;
        else
            LeftOut(IndividualsSection, n, column(C::SummaryRefs),
                    std::string(1, r.letter) + (r.valid ? std::to_string(r.number) : "") +
                        " points nowhere in the events");
    }
    std::vector<uint32_t> listed = List(e.Column(C::Events), 'E', EventsSection, IndividualsSection, n,
                                        column(C::Events));
    ChooseSummaries(birth, death, listed);
    if (birth >= 0) Event(1, uint32_t(birth));
    if (death >= 0) Event(1, uint32_t(death));
    for (uint32_t ev : listed) Event(1, ev);

    // The child links, the one of the parent family placed where a
    // conversion takes it as the parent family again: the first link of
    // birth, or without one the last link.
    std::vector<uint32_t> links;
    for (uint32_t l : personLinks_[n])
        if (linkFamily_[l] >= 0) links.push_back(l);
    const int64_t parent = Number(e.Column(C::ParentFamily), FamiliesSection, IndividualsSection, n,
                                  column(C::ParentFamily));
    auto birthLink = [&](uint32_t l) {
        const std::string pedigree = file_.Entry(ChildrenSection, l).Column(ChildColumn::Pedigree);
        return pedigree.empty() || std::strstr("birthBIRTH", pedigree.c_str()) != nullptr;
    };
    if (parent >= 0) {
        auto at = std::find_if(links.begin(), links.end(),
                               [&](uint32_t l) { return linkFamily_[l] == parent && birthLink(l); });
        if (at != links.end()) {
            std::rotate(links.begin(), at, at + 1);
        } else {
            auto last = std::find_if(links.rbegin(), links.rend(), [&](uint32_t l) { return linkFamily_[l] == parent; });
            if (last != links.rend()) {
                auto it = std::prev(last.base());
                std::rotate(it, it + 1, links.end());
            }
        }
    }
    for (uint32_t l : links) {
        using K = ChildColumn;
        const DatabaseEntry c = file_.Entry(ChildrenSection, l);
        Pointer(1, "FAMC", FamilyId(uint32_t(linkFamily_[l])));
        Text(2, "PEDI", c.Column(K::Pedigree));
        Note(2, c.Column(K::Note), ChildrenSection, l, EntryColumn(K::Note));
        Citations(2, c.Column(K::Citations), ChildrenSection, l, EntryColumn(K::Citations));
    }
    for (uint32_t f : List(e.Column(C::SpouseFamilies), '@', FamiliesSection, IndividualsSection, n,
                           column(C::SpouseFamilies)))
        Pointer(1, "FAMS", FamilyId(f));
}

void Exporter::Family(uint32_t n) {
    using C = FamColumn;
    const DatabaseEntry e = file_.Entry(FamiliesSection, n);
    Line(0, "FAM", {}, FamilyId(n));
    const int64_t husband = Person(e.Column(C::Husband), FamiliesSection, n, EntryColumn(C::Husband));
    const int64_t wife = Person(e.Column(C::Wife), FamiliesSection, n, EntryColumn(C::Wife));
    if (husband >= 0) Pointer(1, "HUSB", xref_[size_t(husband)]);
    if (wife >= 0) Pointer(1, "WIFE", xref_[size_t(wife)]);
    Text(1, "NCHI", e.Column(C::ChildrenGiven));
    // The marriage first: a conversion takes the first MARR as the marriage.
    Events(1, e.Column(C::Marriage), FamiliesSection, n, EntryColumn(C::Marriage));
    Events(1, e.Column(C::Events), FamiliesSection, n, EntryColumn(C::Events));
    Note(1, e.Column(C::Note), FamiliesSection, n, EntryColumn(C::Note));
    Citations(1, e.Column(C::Citations), FamiliesSection, n, EntryColumn(C::Citations));
    // The children in the order a conversion sorts their links in: by birth
    // key, and children born on the same key in the order of the file.
    std::vector<std::pair<std::string, uint32_t>> children;
    for (uint32_t l : familyLinks_[n])
        if (linkChild_[l] >= 0) children.emplace_back(BirthKey(uint32_t(linkChild_[l])), uint32_t(linkChild_[l]));
    std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return rank_[a.second] < rank_[b.second];
    });
    for (const auto& [key, child] : children) Pointer(1, "CHIL", xref_[child]);
}

void Exporter::Source(uint32_t n) {
    using C = SourceColumn;
    const DatabaseEntry e = file_.Entry(SourcesSection, n);
    Line(0, "SOUR", {}, SourceId(n));
    Text(1, "TITL", e.Column(C::Title));
    Text(1, "AUTH", e.Column(C::Author));
    Text(1, "PUBL", e.Column(C::Publication));
    Text(1, "TEXT", e.Column(C::Text));
    if (!e.Column(C::Events).empty() || !e.Column(C::Date).empty() || !e.Column(C::Place).empty() ||
        !e.Column(C::Agency).empty()) {
        Line(1, "DATA");
        if (!e.Column(C::Events).empty() || !e.Column(C::Date).empty() || !e.Column(C::Place).empty()) {
            Text(2, "EVEN", e.Column(C::Events));
            if (e.Column(C::Events).empty()) Line(2, "EVEN");
            Text(3, "DATE", e.Column(C::Date));
            Text(3, "PLAC", e.Column(C::Place));
        }
        Text(2, "AGNC", e.Column(C::Agency));
    }
    Text(1, "NUMB", e.Column(C::Number));
    const int64_t rc = Number(e.Column(C::RepoCitation), RepoCitationsSection, SourcesSection, n,
                              EntryColumn(C::RepoCitation));
    if (rc >= 0) {
        using R = RepoCitationColumn;
        const DatabaseEntry c = file_.Entry(RepoCitationsSection, uint32_t(rc));
        const int64_t repo = Number(c.Column(R::Repository), RepositoriesSection, RepoCitationsSection,
                                    uint32_t(rc), EntryColumn(R::Repository));
        const std::string& noteId = c.Column(R::Note);
        std::string text;
        bool noteDone = false;
        if (repo >= 0) {
            Pointer(1, "REPO", RepositoryId(uint32_t(repo)));
        } else if (InlineNote(noteId, text)) {
            NoteText(1, "REPO", text);
            noteDone = true;
        } else {
            Line(1, "REPO");
        }
        if (!c.Column(R::CallNumber).empty() || !c.Column(R::Media).empty()) {
            if (c.Column(R::CallNumber).empty()) Line(2, "CALN");
            else Text(2, "CALN", c.Column(R::CallNumber));
            Text(3, "MEDI", c.Column(R::Media));
        }
        if (!noteDone) Note(2, noteId, RepoCitationsSection, uint32_t(rc), EntryColumn(R::Note));
    }
    Note(1, e.Column(C::Note), SourcesSection, n, EntryColumn(C::Note));
}

void Exporter::Repository(uint32_t n) {
    using C = RepoColumn;
    const DatabaseEntry e = file_.Entry(RepositoriesSection, n);
    Line(0, "REPO", {}, RepositoryId(n));
    Text(1, "NAME", e.Column(C::Name));
    Text(1, "ADDR", e.Column(C::Address));
    Note(1, e.Column(C::Note), RepositoriesSection, n, EntryColumn(C::Note));
}

void Exporter::ReadLinks() {
    // The child links of each family are a run of the children section.
    linkFamily_.assign(count_[ChildrenSection], -1);
    familyLinks_.assign(count_[FamiliesSection], {});
    for (uint32_t f = 0; f < count_[FamiliesSection]; ++f) {
        const DatabaseEntry e = file_.Entry(FamiliesSection, f);
        uint32_t first = 0, n = 0;
        if (!ParseEntryNumber(e.Column(FamColumn::FirstChild), first) ||
            !ParseEntryNumber(e.Column(FamColumn::ChildCount), n))
            continue;
        if (first >= count_[ChildrenSection] || n > count_[ChildrenSection] - first) {
            LeftOut(FamiliesSection, f, EntryColumn(FamColumn::FirstChild), "the child run ends past the children");
            continue;
        }
        for (uint32_t l = first; l < first + n; ++l) {
            if (linkFamily_[l] < 0) {
                linkFamily_[l] = f;
                familyLinks_[f].push_back(l);
            }
        }
    }
    linkChild_.assign(count_[ChildrenSection], -1);
    personLinks_.assign(count_[IndividualsSection], {});
    std::vector<std::string> children(count_[ChildrenSection]);
    file_.ForEachColumn(ChildrenSection, EntryColumn(ChildColumn::Child),
                        [&](uint32_t l, std::string_view text) { children[l] = std::string(text); });
    for (uint32_t l = 0; l < count_[ChildrenSection]; ++l) {
        if (linkFamily_[l] < 0) {
            LeftOut(ChildrenSection, l, EntryColumn(ChildColumn::Child), "the child link belongs to no family");
            continue;
        }
        const int64_t child = Person(children[l], ChildrenSection, l, EntryColumn(ChildColumn::Child));
        if (child < 0) {
            linkFamily_[l] = -1;
            continue;
        }
        linkChild_[l] = child;
        personLinks_[size_t(child)].push_back(l);
    }
}

GedcomExportSummary Exporter::Run() {
    for (int s = 0; s < DatabaseSectionCount; ++s) {
        count_[s] = file_.EntryCount(s);
        widths_[s] = std::max<size_t>(4, Digits(count_[s] ? count_[s] - 1 : 0));
    }
    const uint32_t people = count_[IndividualsSection];
    isMain_.assign(people, true);
    xref_.assign(people, {});
    file_.ForEachColumn(IndividualsSection, EntryColumn(IndiColumn::AltNames),
                        [&](uint32_t n, std::string_view text) { isMain_[n] = text != "A"; });
    file_.ForEachColumn(IndividualsSection, EntryColumn(IndiColumn::XRef), [&](uint32_t n, std::string_view text) {
        if (isMain_[n]) xref_[n] = text.empty() ? "I_" + std::to_string(n) : SafeId(std::string(text));
    });
    std::vector<uint32_t> order;
    for (uint32_t n = 0; n < people; ++n)
        if (isMain_[n]) order.push_back(n);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return IdBefore(xref_[a], xref_[b]); });
    rank_.assign(people, 0);
    for (uint32_t i = 0; i < order.size(); ++i) rank_[order[i]] = i;

    file_.ForEachColumn(NotesSection, EntryColumn(NoteColumn::Id), [&](uint32_t n, std::string_view id) {
        noteEntry_.emplace(std::string(id), n);
    });
    ReadLinks();

    Header();
    for (uint32_t n : order) Individual(n);
    for (uint32_t f = 0; f < count_[FamiliesSection]; ++f) Family(f);
    for (uint32_t s = 0; s < count_[SourcesSection]; ++s) Source(s);
    for (uint32_t r = 0; r < count_[RepositoriesSection]; ++r) Repository(r);
    // The notes that have an id of their own, each once, in the order of
    // the ids they are written with.
    std::vector<std::pair<std::string, uint32_t>> notes;
    for (const auto& [id, n] : noteEntry_)
        if (!AllDigits(id)) notes.emplace_back(SafeId(id), n);
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
        return IdBefore(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    for (const auto& [id, n] : notes) {
        NoteText(0, "NOTE", file_.Entry(NotesSection, n).Column(NoteColumn::Text), id);
        ++summary_.notes;
    }
    Line(0, "TRLR");
    Flush();
    summary_.individuals = uint32_t(order.size());
    summary_.families = count_[FamiliesSection];
    summary_.sources = count_[SourcesSection];
    summary_.repositories = count_[RepositoriesSection];
    return summary_;
}

}  // namespace

GedcomExportSummary ExportGedcom(DatabaseFile& file, const std::string& programVersion,
                                 const std::function<void(std::string_view)>& write) {
    Exporter exporter(file, programVersion, write);
    return exporter.Run();
}

std::string ExportGedcomText(DatabaseFile& file, const std::string& programVersion, GedcomExportSummary* summary) {
    std::string text;
    const GedcomExportSummary s = ExportGedcom(file, programVersion, [&](std::string_view piece) { text += piece; });
    if (summary) *summary = s;
    return text;
}
