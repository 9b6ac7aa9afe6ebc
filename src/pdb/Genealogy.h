#pragma once
// The family tree held in a database file, with every reference resolved:
// the name index, people with their names, events, citations and notes,
// families with spouses and children, sources with their repositories, and
// the list of references that point nowhere or at the wrong kind of entry.
//
// Everything is read through DatabaseFile, entry by entry, so a page costs
// only the records it touches. Texts are returned as UTF-8. A damaged record
// raises DatabaseError.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdb/DatabaseFile.h"

// A reference inside a column: "E13E9E40" is ('E', 13), ('E', 9), ('E', 40).
struct ColumnReference {
    char letter = 0;
    uint32_t number = 0;
    bool valid = false;     // false for a letter without digits or a number too large
};
std::vector<ColumnReference> ParseReferences(const std::string& text);
// A plain decimal entry number; false for anything else.
bool ParseEntryNumber(const std::string& text, uint32_t& number);

// The English name of an event code ("Birth" for 1); "Event" for an unknown code.
const char* EventName(int code);

// A link to a person: the main entry's number and its name.
struct PersonLink {
    int64_t number = -1;        // -1: none, or the reference is broken
    std::string name;           // "Given Surname Suffix"
    std::string lifespan;       // "1850/1921"
    std::string pedigree;       // child links only: "adopted", a PEDI value or ""
};

// Lists of a page: a reference repeated in its list gives one item with the
// count of its repetitions (times); a list is stopped when the page has
// done its share of work, and the items left out are counted (more...).

struct CitationInfo {
    uint32_t number = 0;
    uint32_t times = 1;         // how often the list names this citation
    int64_t source = -1;        // entry number of the source, -1 for none
    std::string sourceTitle;
    std::string page, eventType, role, quality, date, text;
    std::string repository;     // name of the repository that keeps the source
    std::string callNumber;
    std::string note;
};

struct EventInfo {
    uint32_t number = 0;
    uint32_t times = 1;         // how often the list names this event
    int code = 0;
    std::string name;           // "Birth"
    std::string description, date, place, address, age, agency, cause;
    std::string husbandAge, wifeAge, status, temple;
    std::string note;
    std::vector<CitationInfo> citations;
    size_t moreCitations = 0;
};

struct FamilyInfo {
    uint32_t number = 0;
    uint32_t times = 1;         // how often a person's list of families names it
    PersonLink husband, wife;
    std::vector<PersonLink> children;
    size_t moreChildren = 0;
    std::string childrenGiven;  // the count the GEDCOM file stated
    std::optional<EventInfo> marriage;
    std::vector<EventInfo> events;
    size_t moreEvents = 0;
    std::vector<CitationInfo> citations;
    size_t moreCitations = 0;
    std::string note;
};

struct PersonInfo {
    uint32_t number = 0;        // the main entry
    std::vector<std::string> names;   // the main name first, then the alternate names
    size_t moreNames = 0;
    std::string sex, lifespan, refn;
    std::optional<EventInfo> birth, death;   // the summary events
    std::vector<EventInfo> events;
    size_t moreEvents = 0;
    std::vector<CitationInfo> citations;     // of the main name
    size_t moreCitations = 0;
    std::string note;                        // of the main name
    int64_t parentFamily = -1;
    // The parents' family: husband, wife and children.
    std::optional<FamilyInfo> parents;
    // The families where the person is a spouse, each once; the first of
    // them built (husband, wife, marriage and children) in families.
    std::vector<uint32_t> spouseFamilies;
    std::vector<FamilyInfo> families;
    size_t moreFamilies = 0;
};

struct SourceInfo {
    uint32_t number = 0;
    std::string title, author, publication, text, events, date, place, agency, sourceNumber;
    std::string note;
    int64_t repository = -1;
    std::string repositoryName, repositoryAddress, callNumber, media;
};

// One line of the name index.
struct IndexLine {
    std::string name;           // "Surname, Given Suffix"
    std::string lifespan;
    bool alternate = false;     // an alternate name of someone
    int64_t person = -1;        // the main entry it belongs to (-1 when broken)
};

// A reference that points nowhere or at the wrong kind of entry.
struct DatabaseProblem {
    int section = 0;
    uint32_t entry = 0;
    std::string text;           // names the entry, the column and what is wrong
};

class Genealogy {
public:
    explicit Genealogy(DatabaseFile& file);

    DatabaseFile& File() { return file_; }

    uint32_t IndexSize() { return file_.EntryCount(IndividualsSection); }
    IndexLine Index(uint32_t n);
    // The first index line at or after where the text would sort ("Smith,
    // John" or just "Smi"), by the collation of the current locale; the
    // index size when it sorts after every line.
    uint32_t FindName(const std::string& utf8Text);

    // The pages. Each reads at most what its limits below allow, however
    // its references repeat or multiply, so that any page of any file is
    // shown at once.
    PersonInfo Person(uint32_t n);     // an alternate-name entry gives its person
    FamilyInfo Family(uint32_t n);
    SourceInfo Source(uint32_t n);
    PersonLink Link(uint32_t n);
    // The person an index line belongs to: the line itself, or for an
    // alternate name its main entry.
    uint32_t MainEntry(uint32_t n);
    // The text of the note with that id; nullopt when there is none.
    std::optional<std::string> Note(const std::string& id);

    // Every broken reference, in database order; at most limit of them are
    // listed, the others counted in more. The same fault repeated in one
    // column is one problem that says how often it occurs.
    std::vector<DatabaseProblem> FindProblems(size_t limit = 10000, size_t* more = nullptr);

    // What one page may read: entries, the bytes of those entries (the
    // page's text), and the bytes of the records decoded for them. A list
    // is stopped at the first item that finds one of them reached. About a
    // thousand citations, or 256 KB of text, is a page the window still
    // lays out at once; a person of real data reads a few hundred entries.
    static constexpr uint64_t PageEntryLimit = 4000;
    static constexpr uint64_t PageTextLimit = uint64_t(256) << 10;
    static constexpr uint64_t PageRecordLimit = uint64_t(64) << 20;

    // Comparisons of note ids made by the lookups so far.
    uint64_t NoteComparisons() const { return noteComparisons_; }

private:
    void StartPage();
    bool PageFull() const;
    PersonInfo BuildPerson(uint32_t n);
    FamilyInfo BuildFamily(uint32_t n, bool whole);
    SourceInfo BuildSource(uint32_t n);
    EventInfo Event(uint32_t n);
    CitationInfo Citation(uint32_t n);
    // The items of a list of references into a section, each distinct one
    // built once with its count, until the page is full.
    template <typename Info, typename Build>
    void BuildList(const std::string& list, char letter, int section, std::vector<Info>& out, size_t& more,
                   Build build);
    void Citations(const std::string& list, std::vector<CitationInfo>& out, size_t& more);
    void Events(const std::string& list, std::vector<EventInfo>& out, size_t& more);
    std::string NoteOf(const std::string& id);
    void IndexNotes();
    // The entry number of the note with that id; -1 when there is none.
    int64_t FindNote(const std::string& id);

    DatabaseFile& file_;
    DatabaseFile::Work pageStart_;
    bool notesIndexed_ = false;
    // The note ids one after another, and for each note where its id lies
    // and its entry number, sorted by the bytes of the id (the first entry
    // first among equal ids): a lookup costs the same for any ids.
    struct NoteKey {
        uint64_t prefix = 0;    // the first 8 bytes, most significant first, zero-filled
        size_t offset = 0;
        uint32_t length = 0;
        uint32_t entry = 0;
    };
    std::string_view NoteId(const NoteKey& key) const { return std::string_view(noteIds_).substr(key.offset, key.length); }
    std::string noteIds_;
    std::vector<NoteKey> notes_;
    uint64_t noteComparisons_ = 0;
};
