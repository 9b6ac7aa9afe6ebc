#pragma once
// Reads a database file written by MakePDB back: the header, the record list,
// the application info block and the entries of the nine sections.
//
// Opening reads and checks only the fixed parts (header, record list and
// application info block); records are read from the file when an entry in
// them is asked for, checked as they are decoded, and a few recent ones are
// kept. Whatever does not add up is reported as a DatabaseError whose
// message says what is wrong and where; nothing read from the file is
// trusted before it has been checked.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pdb/DatabaseLayout.h"
#include "run/FileLayouts.h"

// A file that is not a database of this kind, or a damaged one.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of a section (DatabaseLayout::Sections), "?" for no section.
const char* DatabaseSectionName(int section);

// The header, numbers as stored.
struct DatabaseHeader {
    std::string name;          // up to the first zero byte of its field
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t created = 0;      // seconds since 1 January 1904
    uint32_t modified = 0;
    uint32_t backedUp = 0;
    uint32_t modificationNumber = 0;
    uint32_t appInfoOffset = 0;
    uint32_t sortInfoOffset = 0;
    std::string type;          // 4 characters
    std::string creator;       // 4 characters
    uint32_t uniqueIdSeed = 0;
    uint32_t nextRecordList = 0;
    uint16_t recordCount = 0;
};

struct DatabaseRecordInfo {
    uint32_t offset = 0;
    uint32_t length = 0;       // up to the next record, the last one to the end of the file
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;     // 24 bits
};

// The application info block.
struct DatabaseAppInfo {
    uint16_t formatVersion = 0;
    std::string headerDate;        // each text up to its first zero byte
    std::string sourceName;
    std::string conversionDate;
    uint16_t individualCount = 0;
    std::array<uint16_t, DatabaseSectionCount> sectionStart{};
};

// One entry: its presence mask and its sixteen columns (Windows-1252 text,
// "" where the mask bit is clear).
struct DatabaseEntry {
    static constexpr int MaxColumns = DatabaseLayout::MaxColumns;
    uint16_t mask = 0;
    std::array<std::string, MaxColumns> columns;

    // Column k, 1 to 16; "" for any other k.
    const std::string& Column(int k) const;
    // The column that holds a column of the section's intermediate file.
    template <ColumnLayout E>
    const std::string& Column(E column) const {
        return Column(EntryColumn(column));
    }
    // The highest column present, 0 for none.
    int LastColumn() const;
};

class DatabaseFile {
public:
    // Opens the file and checks its fixed parts; DatabaseError when it is not
    // a database of this kind or they do not add up.
    explicit DatabaseFile(const std::string& path);
    // The same over bytes held in memory (the fuzzing harness, tests).
    static std::unique_ptr<DatabaseFile> FromBytes(std::string bytes);
    // The whole file read into memory once and checked there, so that what
    // is read from it later cannot change under the reader.
    static std::unique_ptr<DatabaseFile> Load(const std::string& path);
    // The bytes of a regular file; DatabaseError for anything else (a FIFO
    // or a device is refused without waiting for it).
    static std::string ReadBytes(const std::string& path);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    const std::string& Path() const { return path_; }
    const DatabaseHeader& Header() const { return header_; }
    const DatabaseAppInfo& AppInfo() const { return appInfo_; }
    const std::vector<DatabaseRecordInfo>& Records() const { return records_; }

    // The records of a section: [FirstRecord, EndRecord).
    uint32_t FirstRecord(int section) const;
    uint32_t EndRecord(int section) const;

    // Number of entries in a section. Sections 0 to 7 read their last record
    // only; the notes section reads each of its records once.
    uint32_t EntryCount(int section);
    // Entry number n of a section (0-based); DatabaseError when the section
    // has no such entry or its record is damaged.
    DatabaseEntry Entry(int section, uint32_t n);
    // Reads and checks every record; DatabaseError at the first fault.
    void CheckAll();
    // Hands column k (1 to 16) of every entry of a section to visit, in
    // entry order ("" where the column is absent), record by record and
    // without building the entries.
    template <typename Visit>
    void ForEachColumn(int section, int k, Visit&& visit);

    // Where an entry lies: its record and its place in it. For the notes
    // section this reads the notes records' entry counts.
    struct Place {
        uint32_t record = 0;
        uint32_t index = 0;
    };
    Place Locate(int section, uint32_t n);

    // What has been read so far: entries handed out and their bytes, and
    // records decoded (read and checked) and their bytes.
    struct Work {
        uint64_t entries = 0;
        uint64_t entryBytes = 0;
        uint64_t records = 0;
        uint64_t recordBytes = 0;
    };
    const Work& WorkDone() const { return work_; }

private:
    // A checked record: its bytes and where each entry begins.
    struct Decoded {
        std::string bytes;
        std::vector<uint32_t> entryOffsets;
    };
    DatabaseFile() = default;
    void ReadFixedParts();
    void ReadAt(uint64_t offset, void* out, size_t count) const;
    std::shared_ptr<const Decoded> Record(uint32_t index);
    // Column k of a checked entry.
    static std::string_view ColumnAt(const char* entry, int k);
    std::shared_ptr<const Decoded> DecodeRecord(uint32_t index) const;
    int SectionOf(uint32_t record) const;
    void CountNotes();

    std::string path_;
    int fd_ = -1;
    std::string memory_;           // the whole file, for FromBytes
    bool inMemory_ = false;
    uint64_t size_ = 0;
    DatabaseHeader header_;
    DatabaseAppInfo appInfo_;
    std::vector<DatabaseRecordInfo> records_;
    std::array<int64_t, DatabaseSectionCount> counts_{};   // -1 until known
    // The first entry number of each notes record, and one past the last.
    std::vector<uint32_t> notesStart_;
    bool notesCounted_ = false;
    Work work_;

    // The most recently used decoded records, newest last.
    static constexpr size_t CacheSize = 48;
    std::vector<std::pair<uint32_t, std::shared_ptr<const Decoded>>> cache_;
};

template <typename Visit>
void DatabaseFile::ForEachColumn(int section, int k, Visit&& visit) {
    uint32_t n = 0;
    for (uint32_t r = FirstRecord(section); r < EndRecord(section); ++r) {
        const auto record = Record(r);
        for (uint32_t at : record->entryOffsets)
            visit(n++, ColumnAt(record->bytes.data() + at, k));
    }
}

// Windows-1252 text as UTF-8. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own code points.
std::string Windows1252ToUtf8(std::string_view text);

// Seconds since 1 January 1904 as ISO 8601 text in UTC, such as
// "2026-12-15T08:30:47Z".
std::string PalmDateText(uint32_t seconds);
