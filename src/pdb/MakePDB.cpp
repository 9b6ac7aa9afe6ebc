#include "pdb/MakePDB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <random>

#include <unistd.h>

#include "pdb/PdbHeader.h"
#include "run/FileLayouts.h"
#include "run/Helpers.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

namespace Layout = DatabaseLayout;

// The presence-mask bits of the entry columns that hold these columns of a
// section's intermediate file (bit k - 1 for entry column k).
template <ColumnLayout E>
constexpr uint16_t Mask(std::initializer_list<E> columns) {
    unsigned mask = 0;
    for (E column : columns) mask |= 1u << (EntryColumn(column) - 1);
    return uint16_t(mask);
}

// Columns of free text per section. When 40 entries of a section would not
// fit into one record, only these are shortened; numbers, ids and reference
// lists are never cut.
constexpr uint16_t TextColumns[NotesSection] = {
    Mask({IndiColumn::Surname, IndiColumn::GivenNames, IndiColumn::NameSuffix, IndiColumn::Refn}),
    Mask({EventColumn::Description, EventColumn::Date, EventColumn::Place, EventColumn::Address, EventColumn::Age,
          EventColumn::Agency, EventColumn::Cause, EventColumn::HusbandAge, EventColumn::WifeAge, EventColumn::Status,
          EventColumn::Temple}),
    Mask({CitationColumn::Page, CitationColumn::EventType, CitationColumn::Role, CitationColumn::Quality,
          CitationColumn::EntryDate, CitationColumn::Text}),
    Mask({RepoCitationColumn::CallNumber, RepoCitationColumn::Media}),
    // families: numbers and references only
    Mask<FamColumn>({}),
    Mask({ChildColumn::Pedigree}),
    Mask({SourceColumn::Events, SourceColumn::Date, SourceColumn::Place, SourceColumn::Agency, SourceColumn::Author,
          SourceColumn::Title, SourceColumn::Text, SourceColumn::Publication, SourceColumn::Number}),
    Mask({RepoColumn::Name, RepoColumn::Address}),
};

struct Columns {
    const char* start[Layout::MaxColumns];
    size_t length[Layout::MaxColumns];
    int count = 0;
};

// The first tab in [p, end), or end: eight bytes at a time (most columns
// are short, some are long texts; a search call per column costs more
// than the scan).
const char* FindTab(const char* p, const char* end) {
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if (HasTabByte(v)) break;   // a tab among these eight
        p += 8;
    }
    while (p < end && *p != '\t') ++p;
    return p;
}

// Splits a line of `length` characters into at most 16 tab-separated
// columns: columns are taken until one begins with the newline (or the line
// ends); the rest of a line with more columns is dropped.
Columns SplitLine(const char* line, size_t length) {
    Columns c;
    const char* p = line;
    const char* end = line + length;
    if (end > p && end[-1] == '\n') --end;
    while (c.count < Layout::MaxColumns && p < end) {
        const char* stop = FindTab(p, end);
        c.start[c.count] = p;
        c.length[c.count] = size_t(stop - p);
        ++c.count;
        if (stop == end) break;
        p = stop + 1;
    }
    return c;
}

Columns SplitLine(const char* line) { return SplitLine(line, std::strlen(line)); }

uint32_t Number(const char* text, size_t length) {
    std::string digits(text, length);
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

// One entry: length, presence mask, the non-empty columns each with a zero
// byte, and a 'U' when that leaves the entry at an odd length. Text columns
// (the bits of textColumns) longer than textCap are cut to textCap; in the
// notes section carriage returns in the note text become line feeds.
size_t PackEntry(uint8_t* out, const Columns& c, int section, uint16_t textColumns, size_t textCap) {
    size_t at = Layout::EntryHeaderSize;
    uint16_t mask = 0;
    for (int k = 0; k < c.count; ++k) {
        size_t n = c.length[k];
        if (n == 0) continue;
        if ((textColumns >> k) & 1u) n = std::min(n, textCap);
        mask = uint16_t(mask | (1u << k));
        uint8_t* to = out + at;
        std::memcpy(to, c.start[k], n);
        if (section == NotesSection && k == EntryColumn(NoteColumn::Text) - 1) {
            uint8_t* end = to + n;
            while ((to = static_cast<uint8_t*>(std::memchr(to, '\r', size_t(end - to)))) != nullptr) *to++ = '\n';
        }
        at += n;
        out[at++] = 0;
    }
    if (at % 2) out[at++] = uint8_t(Layout::PadByte);
    out[0] = uint8_t(at >> 8);
    out[1] = uint8_t(at);
    out[2] = uint8_t(mask >> 8);
    out[3] = uint8_t(mask);
    return at;
}

// The columns of a packed entry (which holds no zero byte inside a column).
Columns EntryColumns(const uint8_t* entry) {
    Columns c;
    uint16_t mask = uint16_t(entry[2] << 8 | entry[3]);
    const char* p = reinterpret_cast<const char*>(entry + Layout::EntryHeaderSize);
    for (int k = 0; k < Layout::MaxColumns; ++k) {
        c.start[k] = p;
        c.length[k] = 0;
        if (!((mask >> k) & 1u)) continue;
        c.length[k] = std::strlen(p);
        p += c.length[k] + 1;
        c.count = k + 1;
    }
    return c;
}

}  // namespace

MakePDB::MakePDB(RunContext& ctx) : run_(ctx) {}

MakePDB::~MakePDB() {
    if (combined_) CloseStream(combined_);
    if (database_) CloseStream(database_);
    if (!combinedPath_.empty()) std::remove(combinedPath_.c_str());
    // A database that was not finished is never left for the install stage.
    if (databaseOpened_ && !completed_) std::remove(databasePath_.c_str());
}

bool MakePDB::Fail() {
    if (!run_.CancelFlag) run_.FatalFlag = 1;
    return false;
}

bool MakePDB::InitFiles() {
    combinedPath_ = run_.ProgramDir + TempFileTable[TmpCombined].Name;
    databasePath_ = run_.ProgramDir + DatabaseFileName(run_.Options.DatabaseName);

    combined_ = OpenRunFile(combinedPath_, "r");
    if (!combined_) {
        FatalFileError(" MakePDB::InitFiles", combinedPath_, FileErrorKind::Opening);
        return false;
    }
    // Read as well as written: records that come out other than counted
    // are moved within the file.
    database_ = CreateRunFile(databasePath_, "w+b", KeptFileMode);
    if (!database_) {
        FatalFileError(" MakePDB::InitFiles", databasePath_, FileErrorKind::Opening);
        return false;
    }
    databaseOpened_ = true;
    // The combined file is read in whole blocks of its own; the database
    // file gets a large stream buffer, so that it is written in few system
    // calls.
    std::setvbuf(combined_, nullptr, _IONBF, 0);
    GiveStreamBuffer(database_, ReadBlockSize);
    recordBuffer_.reset(new (std::nothrow) uint8_t[RecordBufferCapacity]);
    lineBuffer_.reset(new (std::nothrow) char[ReadBlockSize]);
    if (!recordBuffer_ || !lineBuffer_) return false;
    try {
        recordLengths_.reserve(1024);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MakePDB::ReadDBInfo(char* line) {
    Columns c = SplitLine(line);
    auto column = [&](GeneralColumn name, size_t& length) -> const char* {
        const int k = EntryColumn(name);
        if (k > c.count) {
            length = 0;
            return "";
        }
        length = c.length[k - 1];
        return c.start[k - 1];
    };
    size_t n;
    const char* text = column(GeneralColumn::HeaderDate, n);
    CopyCut(DBInfo.headerDate, std::string_view(text, n), sizeof DBInfo.headerDate);
    text = column(GeneralColumn::FormatVersion, n);
    DBInfo.formatVersion = uint16_t(Number(text, n));
    text = column(GeneralColumn::SourceFileName, n);
    CopyCut(DBInfo.sourceName, std::string_view(text, n), sizeof DBInfo.sourceName);
    text = column(GeneralColumn::ConversionDate, n);
    CopyCut(DBInfo.conversionDate, std::string_view(text, n), sizeof DBInfo.conversionDate);
    text = column(GeneralColumn::IndividualCount, n);
    DBInfo.individualCount = uint16_t(Number(text, n));
}

int MakePDB::NextLine() {
    for (;;) {
        size_t have = lineEnd_ - lineBegin_;
        const char* from = lineBuffer_.get() + lineBegin_;
        size_t take = CombinedLineEnd(from, have);
        if (take == 0 && combinedAtEnd_) take = have;   // the last line, without its newline
        if (take > 0) {
            line_ = from;
            // What follows a zero byte is not part of the line. The first
            // zero byte at or after the line is searched once and kept.
            if (zeroAt_ == SIZE_MAX || zeroAt_ < lineBegin_) {
                const void* zero = std::memchr(from, '\0', lineEnd_ - lineBegin_);
                zeroAt_ = zero ? size_t(static_cast<const char*>(zero) - lineBuffer_.get()) : lineEnd_;
            }
            lineLength_ = zeroAt_ < lineBegin_ + take ? zeroAt_ - lineBegin_ : take;
            lineBegin_ += take;
            return 1;
        }
        if (combinedAtEnd_) return 0;
        // Keep the unfinished line and fill the block behind it.
        std::memmove(lineBuffer_.get(), from, have);
        lineBegin_ = 0;
        lineEnd_ = have;
        zeroAt_ = SIZE_MAX;   // unknown
        size_t n = std::fread(lineBuffer_.get() + have, 1, ReadBlockSize - have, combined_);
        lineEnd_ += n;
        if (n == 0) {
            if (std::ferror(combined_)) return -1;
            combinedAtEnd_ = true;
        }
    }
}

// Rewinds the combined file, clears the packing state and takes the general
// line and the marker after it.
bool MakePDB::StartPacking() {
    std::rewind(combined_);
    lineBegin_ = lineEnd_ = 0;
    zeroAt_ = SIZE_MAX;
    combinedAtEnd_ = false;
    CurrentSection = 0;
    CarryLine = false;
    RecordCount = 0;
    sectionEntries_ = 0;
    recordLengths_.clear();
    DBInfo = DBInfoRecord{};
    partMismatch_ = false;
    if (NextLine() != 1) return false;
    std::string general(line_, lineLength_);
    ReadDBInfo(general.data());
    if (NextLine() != 1) return false;
    // The general part is the one general line.
    if (run_.CombinedPartLines.size() != PartCount || run_.CombinedPartLines[0] != 1 || !LineIsMarker()) {
        partMismatch_ = true;
        return false;
    }
    partLinesLeft_ = run_.CombinedPartLines[1];
    return true;
}

bool MakePDB::LineIsMarker() const {
    // The marker line exactly, as DBCombFiles writes it.
    const bool length = lineLength_ == EndOfPartMarkerLength ||
                        (lineLength_ == EndOfPartMarkerLength + 1 && line_[EndOfPartMarkerLength] == '\n');
    return length && std::memcmp(line_, EndOfPartMarker, EndOfPartMarkerLength) == 0;
}

bool MakePDB::ProgressTick() {
    if (StepCounter % 100 == 0) {
        StepProgress(run_, 1);
        if (run_.CancelFlag) return false;
    }
    ++StepCounter;
    return true;
}

const char* MakePDB::TooMuchDataText() {
    return "Error: the GEDCOM file holds too much data for one Palm database:   \n"
           "it would need more than 65535 records.  Exclude notes, sources or\n"
           "repositories, or split the GEDCOM file, and try again.\n";
}

uint64_t MakePDB::MinimumRecordCount(const RunContext& ctx) {
    const ConversionOptions& o = ctx.Options;
    const uint64_t sources = o.ExcludeSources ? 0 : Counters.Sources;
    const uint64_t repositories = o.ExcludeSources || o.ExcludeRepositories ? 0 : Counters.Repositories;
    const uint64_t lines[8] = {Counters.Individuals, Counters.Events,     Counters.Citations,
                               Counters.RepoCitations, Counters.Families, Counters.ChildLinks,
                               sources,               repositories};
    uint64_t records = 0;
    for (uint64_t n : lines) records += (n + Layout::EntriesPerRecord - 1) / Layout::EntriesPerRecord;
    records += (uint64_t(Counters.Notes) + MaxNotesPerRecord - 1) / MaxNotesPerRecord;
    return records;
}

void MakePDB::TooManyRecords() {
    run_.view().ShowMessage(TooMuchDataText(), "MakePDB::WriteRecords", MessageIcon::Error);
    AddLogEntry(TooMuchDataText());
}

void MakePDB::PartsMismatch() {
    // A part that ends elsewhere than DBCombFiles counted would move every
    // later section onto records that are not its own.
    std::string text = "Error: the combined database file " + combinedPath_ +
                       " does not hold the parts that were written to it.   \n";
    run_.view().ShowMessage(text, "MakePDB::WriteRecords", MessageIcon::Error);
    AddLogEntry(text);
}

namespace {
// The bytes PackEntry makes of the columns, uncut.
size_t EntrySize(const Columns& c) {
    size_t at = Layout::EntryHeaderSize;
    for (int k = 0; k < c.count; ++k)
        if (c.length[k] > 0) at += c.length[k] + 1;
    return at + at % 2;
}
}  // namespace

uint32_t MakePDB::CountRecords() {
    const std::vector<uint32_t>& lines = run_.CombinedPartLines;
    const std::vector<uint64_t>& offsets = run_.CombinedPartOffsets;
    if (lines.size() != PartCount || offsets.size() != PartCount) return 0;
    uint64_t records = 0;
    for (int s = 0; s < NotesSection; ++s)
        records += (uint64_t(lines[size_t(s) + 1]) + Layout::EntriesPerRecord - 1) / Layout::EntriesPerRecord;
    // The notes part, measured line by line as PackRecord fills its records.
    const uint32_t notes = lines[PartCount - 1];
    if (notes > 0) {
        if (fseeko(combined_, off_t(offsets[PartCount - 1]), SEEK_SET) != 0) return 0;
        lineBegin_ = lineEnd_ = 0;
        zeroAt_ = SIZE_MAX;
        combinedAtEnd_ = false;
        uint64_t used = 0;
        uint32_t entries = 0;
        for (uint32_t i = 0; i < notes; ++i) {
            if (NextLine() != 1) return 0;
            if (entries > 0 && used + lineLength_ > Layout::NotesRecordFill) {
                ++records;
                used = 0;
                entries = 0;
            }
            used += EntrySize(SplitLine(line_, lineLength_));
            ++entries;
        }
        if (entries > 0) ++records;
    }
    return uint32_t(std::min<uint64_t>(records, uint64_t(MaxRecords) + 1));
}

bool MakePDB::MoveRecords() {
    const uint64_t from = Layout::RecordsOffsetFor(recordCountBeforePacking);
    const uint64_t to = Layout::RecordsOffsetFor(RecordCount);
    if (from == to) return true;
    if (std::fflush(database_) != 0) return false;
    // Moved up from the end, down from the start: no byte is written over
    // before it has been read.
    char* block = lineBuffer_.get();
    for (uint64_t done = 0; done < recordBytes_;) {
        const size_t n = size_t(std::min<uint64_t>(ReadBlockSize, recordBytes_ - done));
        const uint64_t at = to > from ? recordBytes_ - done - n : done;
        if (fseeko(database_, off_t(from + at), SEEK_SET) != 0 || std::fread(block, 1, n, database_) != n ||
            fseeko(database_, off_t(to + at), SEEK_SET) != 0 || std::fwrite(block, 1, n, database_) != n)
            return false;
        done += n;
    }
    if (std::fflush(database_) != 0) return false;
    return to > from || ::ftruncate(fileno(database_), off_t(to + recordBytes_)) == 0;
}

bool MakePDB::WriteRecords() {
    recordCountBeforePacking = CountRecords();
    recordBytes_ = 0;
    if (fseeko(database_, off_t(Layout::RecordsOffsetFor(recordCountBeforePacking)), SEEK_SET) != 0) return Fail();
    if (!StartPacking()) {
        if (partMismatch_) PartsMismatch();
        return Fail();
    }
    for (;;) {
        uint32_t length = 0;
        int packed = PackRecord(recordBuffer_.get(), length);
        if (packed < 0) {
            if (partMismatch_) PartsMismatch();
            return Fail();
        }
        if (packed == 0) {
            if (CurrentSection < DatabaseSectionCount) {
                // A combined stream cut short would leave the later sections
                // pointing at records that are not theirs.
                std::string text = "Error: the combined database file " + combinedPath_ +
                                   " ends before its last section.   \n";
                run_.view().ShowMessage(text, "MakePDB::WriteRecords", MessageIcon::Error);
                AddLogEntry(text);
                return Fail();
            }
            return true;
        }
        if (RecordCount == MaxRecords) {
            // The header counts records in 16 bits.
            TooManyRecords();
            return Fail();
        }
        ++RecordCount;
        recordLengths_.push_back(uint16_t(length));
        recordBytes_ += length;
        if (std::fwrite(recordBuffer_.get(), 1, length, database_) != length) return Fail();
    }
}

// Packs the entries of a section 0 to 7 record again when together they
// overflow the record: the longest free texts are cut to one common length,
// the largest that lets all of them fit; a record that cannot fit even so
// ends the run. The entries are packed uncut in recordBuffer_, which holds
// length bytes, and are packed again in their place.
bool MakePDB::RepackGroup(uint32_t& length, int section, int count, uint32_t firstEntry) {
    std::vector<uint8_t> uncut(recordBuffer_.get(), recordBuffer_.get() + length);
    struct Sizes {
        size_t fixed = 0;        // everything but the free texts
        size_t texts[Layout::MaxColumns] = {};
        int textCount = 0;
    };
    Sizes sizes[Layout::EntriesPerRecord];
    Columns columns[Layout::EntriesPerRecord];
    size_t longest = 0;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = uncut.data() + at;
        at += size_t(entry[0] << 8 | entry[1]);
        Columns& c = columns[i];
        c = EntryColumns(entry);
        Sizes& s = sizes[i];
        s.fixed = Layout::EntryHeaderSize;
        for (int k = 0; k < c.count; ++k) {
            if (c.length[k] == 0) continue;
            if ((TextColumns[section] >> k) & 1u) {
                s.texts[s.textCount++] = c.length[k];
                longest = std::max(longest, c.length[k]);
            } else {
                s.fixed += c.length[k];
            }
            s.fixed += 1;
        }
    }
    auto total = [&](size_t cap) {
        size_t sum = 0;
        for (int i = 0; i < count; ++i) {
            size_t n = sizes[i].fixed;
            for (int t = 0; t < sizes[i].textCount; ++t) n += std::min(sizes[i].texts[t], cap);
            sum += n + n % 2;
        }
        return sum;
    };

    if (longest == 0 || total(1) > Layout::MaxRecordSize) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "Error: %s entries %u to %u do not fit into one database record of %u bytes.   \n",
                      Layout::Sections[section].entry, unsigned(firstEntry), unsigned(firstEntry + count - 1),
                      unsigned(Layout::MaxRecordSize));
        run_.view().ShowMessage(text, "MakePDB::PackRecord", MessageIcon::Error);
        AddLogEntry(text);
        return false;
    }
    size_t lo = 1, hi = longest - 1;   // total(lo) fits, total(longest) does not
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        if (total(mid) <= Layout::MaxRecordSize)
            lo = mid;
        else
            hi = mid - 1;
    }
    const size_t cap = lo;
    char text[300];
    std::snprintf(text, sizeof text,
                  "Data Warning: long texts of %s entries %u to %u cut to %u characters "
                  "to fit one database record\n",
                  Layout::Sections[section].entry, unsigned(firstEntry), unsigned(firstEntry + count - 1), unsigned(cap));
    AddLogEntry(text);

    uint32_t used = 0;
    for (int i = 0; i < count; ++i)
        used += uint32_t(PackEntry(recordBuffer_.get() + used, columns[i], section, TextColumns[section], cap));
    length = used;
    return true;
}

int MakePDB::PackRecord(uint8_t* buffer, uint32_t& length) {
    uint8_t* record = recordBuffer_.get();
    uint32_t used = 0;
    int entries = 0;
    int recordSection = CurrentSection;
    uint32_t firstEntry = sectionEntries_;
    // Whatever follows the last marker is not part of the database.
    if (CurrentSection >= DatabaseSectionCount) return 0;

    for (;;) {
        if (!CarryLine) {
            int read = NextLine();
            if (read < 0) return -1;
            if (read == 0) break;
            if (!ProgressTick()) return -1;
        }
        const char* line = line_;
        const size_t lineLength = lineLength_;
        if (CurrentSection == NotesSection) {
            if (entries > 0 && used + lineLength > Layout::NotesRecordFill) {
                CarryLine = true;
                break;
            }
        }
        CarryLine = false;
        // A section ends after the lines DBCombFiles wrote for it, where its
        // end marker must stand; a line within them is an entry whatever it
        // holds.
        if (partLinesLeft_ == 0) {
            if (!LineIsMarker()) {
                partMismatch_ = true;
                return -1;
            }
            ++CurrentSection;
            sectionEntries_ = 0;
            if (CurrentSection >= DatabaseSectionCount) break;
            partLinesLeft_ = run_.CombinedPartLines[size_t(CurrentSection) + 1];
            DBInfo.sectionStart[CurrentSection] = uint16_t(RecordCount + (entries > 0 ? 1 : 0));
            if (entries > 0) break;
            recordSection = CurrentSection;
            firstEntry = 0;
            continue;
        }
        --partLinesLeft_;
        ++sectionEntries_;
        // Entries of sections 0 to 7 are packed whole here; a record whose
        // 40 entries overflow it is packed again with its texts cut.
        used += uint32_t(PackEntry(record + used, SplitLine(line, lineLength), CurrentSection, 0, 0));
        ++entries;
        if (CurrentSection != NotesSection && entries == Layout::EntriesPerRecord) break;
    }

    if (entries == 0) return 0;
    if (recordSection < NotesSection && used > Layout::MaxRecordSize) {
        if (!RepackGroup(used, recordSection, entries, firstEntry)) return -1;
    }
    if (buffer != record) std::memcpy(buffer, record, used);
    length = used;
    return 1;
}

void MakePDB::PutBytes(const void* bytes, size_t count) {
    if (count) std::fwrite(bytes, 1, count, database_);
}

namespace {

// A text into its field: cut to the field's size - 1, zero bytes after it.
void PutText(uint8_t* block, Layout::Field field, const char* text) {
    const size_t n = strnlen(text, field.size - 1);
    std::memcpy(block + field.offset, text, n);
    std::memset(block + field.offset + n, 0, field.size - n);
}

}  // namespace

void MakePDB::EncodeAppInfo(uint8_t (&out)[Layout::AppInfo::Size]) const {
    namespace A = Layout::AppInfo;
    Layout::PutNumber(out, A::FormatVersion, DBInfo.formatVersion);
    PutText(out, A::HeaderDate, DBInfo.headerDate);
    PutText(out, A::SourceName, DBInfo.sourceName);
    PutText(out, A::ConversionDate, DBInfo.conversionDate);
    Layout::PutNumber(out, A::IndividualCount, DBInfo.individualCount);
    for (int s = 0; s < DatabaseSectionCount; ++s) Layout::PutNumber(out, A::SectionStartOf(s), DBInfo.sectionStart[s]);
}

bool MakePDB::Run() {
    if (!InitFiles()) return Fail();
    if (!WriteRecords()) return false;
    if (RecordCount != recordCountBeforePacking && !MoveRecords()) return Fail();
    if (std::fseek(database_, 0, SEEK_SET) != 0) return Fail();

    std::time_t now = std::time(nullptr);
    uint32_t n = RecordCount;
    uint32_t palmTime = uint32_t(uint64_t(now) + PalmEpochOffset);

    PdbHeader header;
    header.name = run_.Options.DatabaseName + "-Lore";
    header.creationTime = header.modificationTime = palmTime;
    header.appInfoOffset = Layout::AppInfoOffsetFor(n);
    header.recordCount = uint16_t(n);
    uint8_t headerBytes[PdbHeader::Size];
    header.Encode(headerBytes);
    PutBytes(headerBytes, sizeof headerBytes);
    if (std::ferror(database_)) return Fail();

    std::mt19937 generator(static_cast<uint32_t>(now));
    std::uniform_int_distribution<uint32_t> random(0, 32767);
    uint32_t first = random(generator);
    uint32_t second = random(generator);
    uint32_t baseId = (first % 100) * second;

    // The record list: each record's offset and unique id. The records follow
    // the application info block.
    uint32_t offset = Layout::RecordsOffsetFor(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item[Layout::RecordEntry::Size] = {};
        Layout::PutNumber(item, Layout::RecordEntry::Offset, offset);
        Layout::PutNumber(item, Layout::RecordEntry::UniqueId, baseId + i);
        PutBytes(item, sizeof item);
        offset += recordLengths_[i];
    }

    const uint8_t padding[Layout::ListPadding] = {};
    PutBytes(padding, sizeof padding);
    uint8_t appInfo[Layout::AppInfo::Size];
    EncodeAppInfo(appInfo);
    PutBytes(appInfo, sizeof appInfo);
    if (std::ferror(database_)) return Fail();

    // The database is complete only once it is safely closed.
    int closed = CloseStream(database_);
    database_ = nullptr;
    if (closed != 0) return Fail();
    completed_ = true;
    return true;
}
