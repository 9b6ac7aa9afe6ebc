#pragma once
// Packs the combined stream "_tmp-Cb.dat" into Palm records and writes the
// database file ProgramDir + DatabaseName + "-Lore.pdb".
//
// The header and the record list, which stand before the records, need the
// number of records and every record's length. The number is known before
// packing: 40 entries to a record in sections 0 to 7, and the notes records
// from a pass over the notes part that only measures its entries. The records
// are then written straight into the database file after the room that the
// header, the record list and the application info block take, their lengths
// kept in memory (at most 65535 of them), and the header is written last.
// Should the records come out other than counted, they are moved to their
// place in the file. Every number in the database file is stored most
// significant byte first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pdb/DatabaseLayout.h"
#include "run/FileLayouts.h"
#include "run/RunContext.h"

// The application info block of the database, its texts as they are put
// into their fields (DatabaseLayout::AppInfo).
struct DBInfoRecord {
    uint16_t formatVersion = 0;
    char headerDate[DatabaseLayout::AppInfo::HeaderDate.size] = {};
    char sourceName[DatabaseLayout::AppInfo::SourceName.size] = {};
    char conversionDate[DatabaseLayout::AppInfo::ConversionDate.size] = {};
    uint16_t individualCount = 0;
    uint16_t sectionStart[DatabaseSectionCount] = {};
};

class MakePDB {
public:
    // Seconds from 1 January 1904 to 1 January 1970 as the handheld viewer
    // expects them (deliberately not 2082844800).
    static constexpr uint32_t PalmEpochOffset = 2082844886u;
    // The parts of the combined file: the general line, then the sections.
    static constexpr size_t PartCount = 1 + size_t(DatabaseSectionCount);
    // The header counts records in 16 bits.
    static constexpr uint32_t MaxRecords = DatabaseLayout::MaxRecords;
    // The longest entry a line of the combined file can make: the length and
    // mask fields, the line's characters with a zero byte after each column
    // (a line without its newline needs one more), and the padding byte.
    static constexpr size_t MaxEntrySize = DatabaseLayout::EntryHeaderSize + CombinedLinePiece + 1 + 1;
    // The record buffer holds 40 entries before they are checked against
    // DatabaseLayout::MaxRecordSize (and cut to fit when they do not).
    static constexpr size_t RecordBufferCapacity = size_t(DatabaseLayout::EntriesPerRecord) * MaxEntrySize;
    // The combined file is read in blocks of this size.
    static constexpr size_t ReadBlockSize = size_t(1) << 18;
    // No notes record holds more entries: each takes at least 6 bytes (the
    // length and mask fields, a note id of one character and its zero byte).
    static constexpr uint32_t MaxNotesPerRecord = uint32_t(DatabaseLayout::MaxRecordSize / 6);

    // The fewest records the database of the parsed data can take, from the
    // run's counters (lines written by the reader) and the options: sections
    // 0 to 7 take one record per 40 lines (individual lines counted without
    // their alternate names), the notes at least one per MaxNotesPerRecord.
    // Never more than the records MakePDB would write.
    static uint64_t MinimumRecordCount(const RunContext& ctx);
    // The message of a database that would need more records than the
    // header can count.
    static const char* TooMuchDataText();

    explicit MakePDB(RunContext& ctx);
    ~MakePDB();
    MakePDB(const MakePDB&) = delete;
    MakePDB& operator=(const MakePDB&) = delete;

    // InitFiles, WriteRecords, then the header. False on failure or cancel;
    // FatalFlag is set on failure. No database file is left behind unless
    // this returns true.
    bool Run();
    bool InitFiles();
    // Reads the general line into DBInfo and packs every record into the
    // database file, after the room of recordCountBeforePacking records in
    // the list. Each part of the combined file holds the number of lines
    // DBCombFiles counted for it (RunContext::CombinedPartLines) and then its
    // end marker. A database of more records than the header can count, a
    // combined file that ends before its last section, or a marker that is
    // not where it was counted fails with a message.
    bool WriteRecords();
    // 1: a record was packed into buffer (its size in length; buffer holds
    // RecordBufferSize bytes); 0: no data left; -1: read failure, cancel or a
    // record that cannot be packed.
    int PackRecord(uint8_t* buffer, uint32_t& length);
    // Fills DBInfo from the general line (the line is changed in place).
    void ReadDBInfo(char* line);

    void PutBytes(const void* bytes, size_t count);
    // The application info block of DBInfo.
    void EncodeAppInfo(uint8_t (&out)[DatabaseLayout::AppInfo::Size]) const;

    DBInfoRecord DBInfo;
    uint32_t RecordCount = 0;
    uint16_t CurrentSection = 0;
    bool CarryLine = false;

    // The records the combined file will make, counted before packing; 0
    // when the parts are not known.
    uint32_t recordCountBeforePacking = 0;

private:
    bool Fail();
    bool StartPacking();
    // Counts the records: the sections' lines, and the notes part measured.
    uint32_t CountRecords();
    // Moves the records, written for recordCountBeforePacking records, to
    // their place for RecordCount; false on a read or write failure.
    bool MoveRecords();
    bool ProgressTick();
    // The next line of the combined file as fgets with CombinedLineLimit would read
    // it, up to its first zero byte: 1 and the line in line_/lineLength_, 0 at
    // the end of the file, -1 on a read error. The line stays valid until the
    // next call.
    int NextLine();
    bool RepackGroup(uint32_t& length, int section, int count, uint32_t firstEntry);
    void TooManyRecords();
    // Whether the line just read is the end marker of a part.
    bool LineIsMarker() const;
    // The message of a combined file whose parts are not where DBCombFiles
    // counted them.
    void PartsMismatch();

    RunContext& run_;
    std::FILE* database_ = nullptr;
    std::FILE* combined_ = nullptr;
    std::string combinedPath_;
    std::string databasePath_;
    // The record being packed (RecordBufferCapacity bytes).
    std::unique_ptr<uint8_t[]> recordBuffer_;
    // Blocks of the combined file (ReadBlockSize bytes); a line is handed out
    // where it lies in the block.
    std::unique_ptr<char[]> lineBuffer_;
    size_t lineBegin_ = 0, lineEnd_ = 0;
    // The first zero byte in lineBuffer_ at or after lineBegin_ (lineEnd_ for
    // none); SIZE_MAX or a place before lineBegin_: to be searched.
    size_t zeroAt_ = SIZE_MAX;
    bool combinedAtEnd_ = false;
    const char* line_ = nullptr;
    size_t lineLength_ = 0;

    std::vector<uint16_t> recordLengths_;   // of the records written
    uint64_t recordBytes_ = 0;              // their sum
    uint32_t sectionEntries_ = 0;           // entries met so far in CurrentSection
    uint32_t partLinesLeft_ = 0;            // lines of CurrentSection still to come
    bool partMismatch_ = false;             // a marker missing where it was counted
    bool databaseOpened_ = false;
    bool completed_ = false;
};
