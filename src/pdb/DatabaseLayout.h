#pragma once
// The layout of the database file, named once: the writer (MakePDB,
// PdbHeader) puts its bytes where these names say and the reader
// (DatabaseFile) takes them from there.
//
// The file is the header, the record list (RecordEntry::Size bytes a
// record), ListPadding zero bytes, the application info block, then the
// records in section order. A record holds entries: a 16-bit length, a
// 16-bit presence mask (bit k - 1 for column k), the present columns each
// with a zero byte after it, and PadByte when that leaves the entry at an
// odd length. Every number is stored most significant byte first.

#include <cstddef>
#include <cstdint>

// The sections of the database, in record order.
enum DatabaseSection : int {
    IndividualsSection = 0,
    EventsSection,
    CitationsSection,
    RepoCitationsSection,
    FamiliesSection,
    ChildrenSection,
    SourcesSection,
    RepositoriesSection,
    NotesSection,
    DatabaseSectionCount
};

namespace DatabaseLayout {

// A field of a fixed block: where it begins and how many bytes it takes.
struct Field {
    size_t offset;
    size_t size;
    constexpr size_t End() const { return offset + size; }
};

// The field of `size` bytes that follows `before`.
constexpr Field After(Field before, size_t size) { return {before.End(), size}; }

// The header at the start of the file.
namespace Header {
inline constexpr Field Name{0, 32};   // zero-padded, at most 31 characters
inline constexpr Field Attributes = After(Name, 2);
inline constexpr Field Version = After(Attributes, 2);
inline constexpr Field Created = After(Version, 4);   // seconds since 1 January 1904
inline constexpr Field Modified = After(Created, 4);
inline constexpr Field BackedUp = After(Modified, 4);
inline constexpr Field ModificationNumber = After(BackedUp, 4);
inline constexpr Field AppInfoOffset = After(ModificationNumber, 4);
inline constexpr Field SortInfoOffset = After(AppInfoOffset, 4);
inline constexpr Field Type = After(SortInfoOffset, 4);
inline constexpr Field Creator = After(Type, 4);
inline constexpr Field UniqueIdSeed = After(Creator, 4);
inline constexpr Field NextRecordList = After(UniqueIdSeed, 4);
inline constexpr Field RecordCount = After(NextRecordList, 2);
inline constexpr size_t Size = RecordCount.End();
static_assert(Size == 78);
}  // namespace Header

// The type and creator of these databases.
inline constexpr char Type[] = "kinl";
inline constexpr char Creator[] = "Lore";

// One record's item in the record list.
namespace RecordEntry {
inline constexpr Field Offset{0, 4};   // where the record begins in the file
inline constexpr Field Attributes = After(Offset, 1);
inline constexpr Field UniqueId = After(Attributes, 3);
inline constexpr size_t Size = UniqueId.End();
static_assert(Size == 8);
}  // namespace RecordEntry

// Zero bytes between the record list and the application info block.
inline constexpr size_t ListPadding = 2;

// How a section is named: as a section ("individuals") and, one of its
// entries, in messages ("individual").
struct SectionNames {
    const char* section;
    const char* entry;
};
inline constexpr SectionNames Sections[DatabaseSectionCount] = {
    {"individuals", "individual"},   {"events", "event"},
    {"citations", "source citation"}, {"repocitations", "repository citation"},
    {"families", "family"},          {"children", "child"},
    {"sources", "source"},           {"repositories", "repository"},
    {"notes", "note"},
};

// The application info block.
namespace AppInfo {
inline constexpr Field FormatVersion{0, 2};
inline constexpr Field HeaderDate = After(FormatVersion, 15);       // each text zero-padded,
inline constexpr Field SourceName = After(HeaderDate, 26);          // at most its size - 1
inline constexpr Field ConversionDate = After(SourceName, 15);      // characters
inline constexpr Field IndividualCount = After(ConversionDate, 2);
// The first record of each section, 16 bits each in section order.
inline constexpr Field SectionStart = After(IndividualCount, 2 * size_t(DatabaseSectionCount));
inline constexpr Field SectionStartOf(int section) { return {SectionStart.offset + 2 * size_t(section), 2}; }
inline constexpr size_t Size = SectionStart.End();
static_assert(Size == 78);
}  // namespace AppInfo

// Where the application info block begins in a database of n records.
constexpr uint32_t AppInfoOffsetFor(uint32_t n) {
    return uint32_t(Header::Size + RecordEntry::Size * n + ListPadding);
}
// Where the records begin in a database of n records.
constexpr uint32_t RecordsOffsetFor(uint32_t n) { return uint32_t(AppInfoOffsetFor(n) + AppInfo::Size); }

// Entries.
inline constexpr size_t EntryHeaderSize = 4;   // the length and the presence mask
inline constexpr char PadByte = 'U';
inline constexpr int MaxColumns = 16;

// Limits.
// Entries in each record of sections other than the notes; the last record
// of a section may hold fewer.
inline constexpr int EntriesPerRecord = 40;
// The most bytes a record holds.
inline constexpr uint32_t MaxRecordSize = 65002;
// The writer fills a notes record with entries up to this many bytes.
inline constexpr uint32_t NotesRecordFill = 64990;
// The header counts records in 16 bits.
inline constexpr uint32_t MaxRecords = 65535;

// The number of `field.size` bytes at `block + field.offset`.
inline uint32_t GetNumber(const uint8_t* block, Field field) {
    uint32_t value = 0;
    for (size_t i = 0; i < field.size; ++i) value = value << 8 | block[field.offset + i];
    return value;
}

// Puts value into the `field.size` bytes at `block + field.offset`.
inline void PutNumber(uint8_t* block, Field field, uint32_t value) {
    for (size_t i = field.size; i-- > 0; value >>= 8) block[field.offset + i] = uint8_t(value);
}

}  // namespace DatabaseLayout
