#pragma once
// The column layouts of the intermediate files: one enum per file, its
// columns numbered from 1 in the order they stand on a line, and Count, the
// last column any stage writes. The reader writes its lines as ColumnValues,
// the passes read and rewrite columns by these names (FieldList in
// passes/TabFields.h), and the database writer and reader find a column of a
// database entry with EntryColumn.
//
// A column keeps one name through the stages, named by what it holds; where
// a pass turns an identifier into an entry number the comment says so. The
// child-link file has two enums, because DBIndiRefSwap drops its first
// column and every other column moves one place to the left.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "run/RunContext.h"

// The longest record id the stages carry, and the room of one with its
// terminator. An id is one word on its record line.
constexpr int IdWidth = 21;
constexpr size_t RecordIdSize = size_t(IdWidth) + 1;
// The longest entry number (a line's position in its file), in digits.
constexpr int EntryNumberWidth = 7;
// The longest surname, given names and name suffix of an individual line.
constexpr int SurnameWidth = 90;
constexpr int GivenNamesWidth = 90;
constexpr int NameSuffixWidth = 40;

// _tmp-Ge.dat: the one general line.
enum class GeneralColumn : int {
    HeaderDate = 1,
    FormatVersion,     // the constant 5
    SourceFileName,
    ConversionDate,
    IndividualCount,   // level-0 INDI records met
    Count = IndividualCount
};

// _tmp-No.dat: one line per note.
enum class NoteColumn : int {
    Id = 1,   // the record's id, or the number of a note gathered inside another record
    Text,     // a carriage return marks a line break
    Count = Text
};

// _tmp-So.dat: one line per source record.
enum class SourceColumn : int {
    Id = 1,
    RepoCitation,   // number of its repository citation
    Note,
    Events,         // the events recorded
    Date,
    Place,
    Agency,
    Author,
    Title,
    Text,           // short source text
    Publication,
    Number,
    Count = Number
};

// _tmp-Re.dat: one line per repository record.
enum class RepoColumn : int {
    Id = 1,
    Note,
    Name,
    Address,   // with phone, e-mail and fax
    Count = Address
};

// _tmp-SC.dat: one line per source citation, in citation-id order.
enum class CitationColumn : int {
    Source = 1,   // the cited source's id; DBSubRefNo makes it its entry number
    Note,
    Page,
    EventType,
    Role,
    Quality,
    EntryDate,
    Text,
    Count = Text
};

// _tmp-RC.dat: one line per repository citation, in number order.
enum class RepoCitationColumn : int {
    Repository = 1,   // the repository's id; DBSubRefNo makes it its entry number
    Note,
    CallNumber,
    Media,
    Count = Media
};

// _tmp-In.dat: a main line per individual, then a line per alternate name.
enum class IndiColumn : int {
    Surname = 1,
    GivenNames,
    Lifespan,         // birth year "/" death year
    Sex,
    AltNames,         // main line: "A" when there are alternate names, else
                      // empty; an alternate line: its name number "01"...
                      // DBIndiRefSwap makes it the main line's list of
                      // alternate-name entries ("A17A18") and "A" in an
                      // alternate line
    XRef,             // the individual's id; in an alternate line
                      // DBIndiRefSwap makes it the main line's entry number
    NameSuffix,
    SpouseFamilies,   // "@F3@F17"; DBSubRefNo makes the ids entry numbers ("@3@17")
    ParentFamily,     // a family id; DBSubRefNo makes it its entry number
    SummaryRefs,      // birth and death events: "B12D40"
    Events,           // the listed events in date order: "E13E9E40"
    NameNote,
    NameCitations,
    Refn,
    HasChildren,      // written empty; DBCountChil puts "1" for a spouse in a family with children
    Count = HasChildren
};

// _tmp-Ch.dat as the reader writes it: one line per child link.
enum class ChildLinkColumn : int {
    SortKey = 1,   // family id and birth key, blank-padded
    Family,
    Child,         // the child's id
    Pedigree,
    Note,
    Citations,
    Count = Citations
};

// _tmp-Ch.dat after DBIndiRefSwap, which drops the sort key.
enum class ChildColumn : int {
    Family = int(ChildLinkColumn::Family) - 1,
    Child = int(ChildLinkColumn::Child) - 1,   // DBIndiRefSwap makes it the child's entry number
    Pedigree = int(ChildLinkColumn::Pedigree) - 1,
    Note = int(ChildLinkColumn::Note) - 1,
    Citations = int(ChildLinkColumn::Citations) - 1,
    Count = Citations
};

// _tmp-Fa.dat: one line per family record.
enum class FamColumn : int {
    Id = 1,
    Husband,         // the individual's id; DBIndiRefSwap makes it the entry number
    Wife,            // likewise
    ChildrenGiven,   // the number of children the file states
    Marriage,        // the marriage event: "E57"
    Events,          // the other events in date order
    Note,
    Citations,
    FirstChild,      // added by DBCountChil: the first child's entry in the child file
    ChildCount,      // added by DBCountChil: its number of child lines
    Count = ChildCount
};
// The reader writes the columns up to this one; DBCountChil adds the rest.
constexpr FamColumn FamilyReaderLast = FamColumn::Citations;

// _tmp-Ev.dat: one line per event, in event-id order.
enum class EventColumn : int {
    Code = 1,
    Description,
    Date,
    Place,
    Address,
    Age,
    Agency,
    Cause,
    HusbandAge,
    WifeAge,
    Status,
    Temple,
    Note,
    Citations,
    Count = Citations
};

// _tmp-Ix.dat: one line per individual line. The index sort takes its
// columns as blank-separated words.
enum class IndexColumn : int {
    XRef = 1,      // the individual's id, at most IdWidth characters
    Entry,         // the line's position in the individual file, at most EntryNumberWidth digits
    AltNameFlag,   // "1" for an alternate-name line, else "0"
    Count = AltNameFlag
};

// The combined stream: the general line, then the lines of each database
// section (run/CombinedLineSink.h). As text (in the tests), every part is
// ended by a line that holds EndOfPartMarker alone. Its lines (and those of
// the files it is made of) are read as fgets reads them into
// CombinedLineLimit bytes: a line of more than CombinedLinePiece characters,
// its newline included, comes in pieces of that many.
constexpr int CombinedLineLimit = 36000;
constexpr size_t CombinedLinePiece = size_t(CombinedLineLimit) - 1;
inline constexpr char EndOfPartMarker[] = "<<ENDOFDATABASE>>";
constexpr size_t EndOfPartMarkerLength = sizeof EndOfPartMarker - 1;

// Where the line of the combined stream that goes on in text[0, size) ends,
// `taken` of its characters having come before text: just past its newline,
// or where it reaches CombinedLinePiece characters. 0: it goes on past size.
// The combining pass cuts the lines it sends with it.
inline size_t CombinedLineEnd(const char* text, size_t size, size_t taken = 0) {
    const size_t room = CombinedLinePiece - taken;
    const void* newline = std::memchr(text, '\n', size < room ? size : room);
    if (newline) return size_t(static_cast<const char*>(newline) - text) + 1;
    return size >= room ? room : 0;
}

// What belongs to each layout: its file in the temp-file table, and how many
// leading columns DBCombFiles drops when it copies the file into the
// combined stream (-1: the file is not copied).
template <class E>
struct FileLayout;

#define KINLOOM_LAYOUT(Enum, FileIndex, Dropped)     \
    template <>                                      \
    struct FileLayout<Enum> {                        \
        static constexpr int File = FileIndex;       \
        static constexpr int CombinedDrop = Dropped; \
    }
KINLOOM_LAYOUT(GeneralColumn, TmpGeneral, 0);
KINLOOM_LAYOUT(IndiColumn, TmpIndividuals, 0);
KINLOOM_LAYOUT(EventColumn, TmpEvents, 0);
KINLOOM_LAYOUT(CitationColumn, TmpSourceCitations, 0);
KINLOOM_LAYOUT(RepoCitationColumn, TmpRepoCitations, 0);
KINLOOM_LAYOUT(FamColumn, TmpFamilies, 1);
KINLOOM_LAYOUT(ChildColumn, TmpChildLinks, 1);
KINLOOM_LAYOUT(ChildLinkColumn, TmpChildLinks, -1);
KINLOOM_LAYOUT(SourceColumn, TmpSources, 1);
KINLOOM_LAYOUT(RepoColumn, TmpRepositories, 1);
KINLOOM_LAYOUT(NoteColumn, TmpNotes, 0);
KINLOOM_LAYOUT(IndexColumn, TmpIndex, -1);
#undef KINLOOM_LAYOUT

// An enum of this header: a layout of an intermediate file.
template <class E>
concept ColumnLayout = std::is_enum_v<E> && requires { FileLayout<E>::File; };

// The number of columns of a full line.
template <ColumnLayout E>
constexpr int ColumnCount = int(E::Count);

// The column of a database entry (and of a line of the combined file) that
// holds a column of an intermediate file.
template <ColumnLayout E>
constexpr int EntryColumn(E column) {
    static_assert(FileLayout<E>::CombinedDrop >= 0, "this file does not reach the database");
    return int(column) - FileLayout<E>::CombinedDrop;
}

// One column's text for a ColumnValues line, named by its column:
// Cell<IndiColumn::Surname>(surname).
template <ColumnLayout E, E C>
struct ColumnText {
    const char* text;
};

template <auto C>
    requires ColumnLayout<decltype(C)>
constexpr ColumnText<decltype(C), C> Cell(const char* text) {
    return {text};
}

// Whether the columns are 1 to count, each once, in their order.
template <auto... Cs>
constexpr bool ColumnsInOrder(int count) {
    int k = 0;
    return int(sizeof...(Cs)) == count && ((int(Cs) == ++k) && ...);
}

// The columns of one line of an intermediate file, 1 to Last, each named
// where it is given. A column left out, one too many or two in the wrong
// order do not compile.
template <ColumnLayout E, E Last = E::Count>
class ColumnValues {
public:
    static constexpr int Size = int(Last);

    template <E... Cs>
        requires(ColumnsInOrder<Cs...>(Size))
    constexpr ColumnValues(ColumnText<E, Cs>... cells) : values_{cells.text...} {}

    const char* const* Data() const { return values_; }
    const char* operator[](E column) const { return values_[int(column) - 1]; }

private:
    const char* values_[Size];
};
