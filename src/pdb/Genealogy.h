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
#include <unordered_map>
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

struct CitationInfo {
    uint32_t number = 0;
    int64_t source = -1;        // entry number of the source, -1 for none
    std::string sourceTitle;
    std::string page, eventType, role, quality, date, text;
    std::string repository;     // name of the repository that keeps the source
    std::string callNumber;
    std::string note;
};

struct EventInfo {
    uint32_t number = 0;
    int code = 0;
    std::string name;           // "Birth"
    std::string description, date, place, address, age, agency, cause;
    std::string husbandAge, wifeAge, status, temple;
    std::string note;
    std::vector<CitationInfo> citations;
};

struct PersonInfo {
    uint32_t number = 0;        // the main entry
    std::vector<std::string> names;   // the main name first, then the alternate names
    std::string sex, lifespan, refn;
    std::optional<EventInfo> birth, death;   // the summary events
    std::vector<EventInfo> events;
    std::vector<CitationInfo> citations;     // of the main name
    std::string note;                        // of the main name
    int64_t parentFamily = -1;
    std::vector<uint32_t> spouseFamilies;
};

struct FamilyInfo {
    uint32_t number = 0;
    PersonLink husband, wife;
    std::vector<PersonLink> children;
    std::string childrenGiven;  // the count the GEDCOM file stated
    std::optional<EventInfo> marriage;
    std::vector<EventInfo> events;
    std::vector<CitationInfo> citations;
    std::string note;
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

    PersonInfo Person(uint32_t n);     // an alternate-name entry gives its person
    FamilyInfo Family(uint32_t n);
    SourceInfo Source(uint32_t n);
    PersonLink Link(uint32_t n);
    // The text of the note with that id; nullopt when there is none.
    std::optional<std::string> Note(const std::string& id);

    // Every broken reference, in database order (at most limit of them).
    std::vector<DatabaseProblem> FindProblems(size_t limit = 10000);

private:
    EventInfo Event(uint32_t n);
    CitationInfo Citation(uint32_t n);
    std::vector<CitationInfo> Citations(const std::string& list);
    std::string NoteOf(const std::string& id);
    void IndexNotes();

    DatabaseFile& file_;
    bool notesIndexed_ = false;
    std::unordered_map<std::string, uint32_t> notes_;   // note id -> entry number
};
