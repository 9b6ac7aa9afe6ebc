#pragma once
// Packs the combined stream into Palm records and writes the database file
// ProgramDir + DatabaseName + "-Lore.pdb". The stream comes line by line
// (MakePDB is the CombinedLineSink DBCombFiles sends it to), and is packed
// as it comes.
//
// The header and the record list, which stand before the records, need the
// number of records and every record's length. The number is counted before
// packing: 40 entries to a record in sections 0 to 7, the lines of each
// known from the reader's counts, and the notes records from a look at the
// notes part ahead (NotesRecordCounter). The records are then written
// straight into the database file after the room that the header, the
// record list and the application info block take, their lengths kept in
// memory (at most 65535 of them), and the header is written last. Should the
// records come out other than counted, they are moved to their place in the
// file. Every number in the database file is stored most significant byte
// first.
//
// What packing has to say (a warning for the run log, a failure) waits for
// Finish: the combining pass reports its own failures first, as when the
// stream was complete before packing began.
//
// The lines are packed on a thread of their own (PackThread, when
// UsePackThread): Line and EndPart, on the run's thread, step the progress
// and copy each line into a block (or, while that thread is behind, its
// packed entry); full blocks go to the packing thread, which packs them into
// records and writes them while the run's thread reads on. Everything the packing thread touches is the writer's own packing
// state and the database file; what it has to say is held for Finish as
// above, and Finish (or the destructor, on cancel or failure) joins it
// before the file is closed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdb/DatabaseLayout.h"
#include "run/CombinedLineSink.h"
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

class BackgroundWriteback;

class MakePDB : public CombinedLineSink {
public:
    // Whether Start hands the packing to a thread of its own. Off, the lines
    // are packed on the caller's thread as they come; the database is the
    // same either way.
    static bool UsePackThread;
    // For tests: called on the packing thread before it packs each block.
    static std::function<void()> BeforePackingBlock;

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
    // Room behind it for the 16-byte blocks short columns are copied in.
    static constexpr size_t RecordBufferSlack = 16;
    // Records are moved in blocks of this size.
    static constexpr size_t MoveBlockSize = size_t(1) << 18;
    // The records are written in blocks of at least this size.
    static constexpr size_t OutBlockSize = size_t(1) << 18;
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

    // The records of the sections 0 to 7 from the run's counters (the
    // individuals' lines from the index) and the options, and the notes
    // records measured ahead: the count the packing is expected to come to.
    static uint32_t ExpectedRecordCount(const RunContext& ctx, uint32_t notesRecords);

    explicit MakePDB(RunContext& ctx);
    ~MakePDB() override;
    MakePDB(const MakePDB&) = delete;
    MakePDB& operator=(const MakePDB&) = delete;

    // Creates the database file and places the records behind the room of
    // countedRecords records in the list. A failure waits for Finish; the
    // lines that follow are then taken and dropped.
    void Start(uint32_t countedRecords);
    // The combined stream: the general line and its end, then the sections.
    // Steps the progress every 100th line of the sections (their ends
    // counted as lines); false when the run has been canceled (also while
    // waiting for the packing thread to take a block).
    bool Line(const char* text, size_t length) override;
    bool EndPart() override;
    // Once the whole stream has come: waits for the packing thread to pack
    // the rest (looking at the window meanwhile), reports what packing kept
    // back, then writes the header, the record list and the application info
    // block. False on failure (FatalFlag set) or cancel. No database file is left
    // behind unless this returns true.
    bool Finish();
    // Fills DBInfo from the general line (the line is changed in place).
    void ReadDBInfo(char* line);

    void PutBytes(const void* bytes, size_t count);
    // The application info block of DBInfo.
    void EncodeAppInfo(uint8_t (&out)[DatabaseLayout::AppInfo::Size]) const;

    DBInfoRecord DBInfo;
    uint32_t RecordCount = 0;
    uint16_t CurrentSection = 0;

    // The records counted before packing (Start).
    uint32_t recordCountBeforePacking = 0;
    // Whether the database is synced soon after it is written (it is renamed
    // into place): a second thread then starts the writeback of every
    // WritebackStep bytes of records as they are written, so that the sync
    // has little left to wait for and the packing never waits for the disk.
    // The thread touches nothing but the file's pages, and is joined before
    // the file is closed.
    bool EarlyWriteback = false;
    static constexpr uint64_t WritebackStep = uint64_t(8) << 20;

private:
    class PackThread;

    // Joins the writeback thread, if there is one.
    void StopWriteback();
    // The packing of a line of the stream (of length characters; or its
    // entry, packed already) and of a part's end, on the packing thread when
    // there is one.
    void Pack(const char* text, size_t length, const uint8_t* entry = nullptr, size_t entrySize = 0);
    void PackPartEnd();
    // The stream stops: the run was canceled while waiting for the packing
    // thread.
    bool Canceled();
    // A failure or a log entry of packing, told at Finish.
    void Hold(std::function<void()> report) { held_.push_back(std::move(report)); }
    // Packing has failed: held and further lines dropped.
    void Failed() { failed_ = true; }
    bool Fail();
    // Finish's work: the held reports, then the header.
    bool WriteHeader();
    // Moves the records, written for recordCountBeforePacking records, to
    // their place for RecordCount; false on a read or write failure.
    bool MoveRecords();
    // Counts a line; every 100th steps the progress and looks for a cancel.
    bool ProgressTick() {
        if (StepCounter % 100 != 0) {
            ++StepCounter;
            return true;
        }
        return ProgressStep();
    }
    bool ProgressStep();
    // Writes the record being packed, cutting its texts when 40 entries
    // overflow it; false when it cannot be written.
    bool WriteRecord();
    // Writes the whole records of the block to the file; false on failure.
    bool FlushRecords();
    bool RepackGroup(uint32_t& length, int section, int count, uint32_t firstEntry);
    void TooManyRecords();
    // The message of a combined stream whose general part is not one line.
    void PartsMismatch();

    RunContext& run_;
    std::FILE* database_ = nullptr;
    std::string combinedPath_;
    std::string databasePath_;
    // The records are packed in place in a block of OutBlockSize bytes that
    // is written to the file (at the records' offset + flushedBytes_) once
    // blockUsed_ bytes of whole records fill it; behind it lies the room of
    // one record being packed (RecordBufferCapacity + RecordBufferSlack).
    std::unique_ptr<uint8_t[]> outBlock_;
    size_t blockUsed_ = 0;
    uint64_t flushedBytes_ = 0;
    // The record being packed (at outBlock_ + blockUsed_), used_ bytes of
    // entries_ entries of section recordSection_ from entry firstEntry_.
    uint8_t* recordBuffer_ = nullptr;
    uint32_t used_ = 0;
    int entries_ = 0;
    int recordSection_ = 0;
    uint32_t firstEntry_ = 0;
    // The read and write block of MoveRecords.
    std::unique_ptr<char[]> moveBuffer_;

    // The packing thread, made by Start when UsePackThread; sentParts_ is
    // the part being sent, counted on the caller's thread.
    std::unique_ptr<PackThread> packer_;
    int sentParts_ = 0;
    int part_ = 0;                          // the part of the stream being packed
    uint32_t generalLines_ = 0;             // lines of the general part
    std::vector<uint16_t> recordLengths_;   // of the records written
    uint64_t recordBytes_ = 0;              // their sum
    uint64_t writebackFrom_ = 0;            // records' bytes not yet handed to writeback
    std::unique_ptr<BackgroundWriteback> writeback_;
    uint32_t sectionEntries_ = 0;           // entries met so far in CurrentSection
    std::vector<std::function<void()>> held_;
    bool failed_ = false;
    bool canceled_ = false;
    bool databaseOpened_ = false;
    bool completed_ = false;
};

// Counts the records the notes part makes, line by line as MakePDB fills
// them, without packing them: the sink for DBCombFiles::ReadNotesAhead.
// Given the run, it looks at the window every PumpLines lines and stops
// (Line returns false) once the run has been canceled.
class NotesRecordCounter : public CombinedLineSink {
public:
    static constexpr uint32_t PumpLines = 4096;

    NotesRecordCounter() = default;
    explicit NotesRecordCounter(RunContext& run) : run_(&run) {}
    bool Line(const char* text, size_t length) override;
    bool EndPart() override;
    uint32_t Records() const { return records_ + (entries_ > 0 ? 1 : 0); }

private:
    RunContext* run_ = nullptr;
    uint32_t sincePump_ = 0;
    uint32_t records_ = 0;
    uint64_t used_ = 0;
    uint32_t entries_ = 0;
};
