#include "pdb/MakePDB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "run/Logs.h"
#include "run/Run.h"

namespace {

constexpr const char EndMarker[] = "<<ENDOFDATABASE>>";
constexpr size_t EndMarkerLength = 17;

// Columns of free text per section (bit k - 1 for column k). When 40 entries
// of a section would not fit into one record, only these are shortened;
// numbers, ids and reference lists are never cut.
constexpr uint16_t Bit(int column) { return uint16_t(1u << (column - 1)); }
constexpr uint16_t TextColumns[8] = {
    // individuals: surname, given names, suffix, refn
    uint16_t(Bit(1) | Bit(2) | Bit(7) | Bit(14)),
    // events: description to temple
    uint16_t(Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(8) | Bit(9) | Bit(10) |
             Bit(11) | Bit(12)),
    // source citations: page to text
    uint16_t(Bit(3) | Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(8)),
    // repository citations: call number, media
    uint16_t(Bit(3) | Bit(4)),
    // families: numbers and references only
    0,
    // children: pedigree
    Bit(2),
    // sources: recorded events to number
    uint16_t(Bit(3) | Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(8) | Bit(9) | Bit(10) | Bit(11)),
    // repositories: name, address
    uint16_t(Bit(2) | Bit(3)),
};

const char* const SectionNames[8] = {"individual", "event", "source citation", "repository citation",
                                     "family", "child", "source", "repository"};

struct Columns {
    const char* start[MakePDB::MaxColumns];
    size_t length[MakePDB::MaxColumns];
    int count = 0;
};

// Splits a line into at most 16 tab-separated columns: columns are taken until
// one begins with the newline (or the line ends); the rest of a line with more
// columns is dropped.
Columns SplitLine(const char* line) {
    Columns c;
    const char* p = line;
    while (c.count < MakePDB::MaxColumns) {
        if (*p == '\n' || *p == '\0') break;
        const char* s = p;
        while (*p != '\t' && *p != '\n' && *p != '\0') ++p;
        c.start[c.count] = s;
        c.length[c.count] = size_t(p - s);
        ++c.count;
        if (*p == '\t') ++p;
    }
    return c;
}

void CopyCut(char* out, size_t capacity, const char* text, size_t length) {
    size_t n = std::min(length, capacity - 1);
    std::memcpy(out, text, n);
    std::memset(out + n, 0, capacity - n);
}

uint32_t Number(const char* text, size_t length) {
    std::string digits(text, length);
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

}  // namespace

MakePDB::MakePDB(RunContext& ctx) : run_(ctx) {}

MakePDB::~MakePDB() {
    if (combined_) std::fclose(combined_);
    if (scratch_) std::fclose(scratch_);
    if (database_) std::fclose(database_);
    if (!combinedPath_.empty()) std::remove(combinedPath_.c_str());
    if (!scratchPath_.empty()) std::remove(scratchPath_.c_str());
    // A database that was not finished is never left for the install stage.
    if (databaseOpened_ && !completed_) std::remove(databasePath_.c_str());
}

bool MakePDB::Fail() {
    if (!run_.CancelFlag) run_.FatalFlag = 1;
    return false;
}

bool MakePDB::InitFiles() {
    combinedPath_ = run_.ProgramDir + TempFileTable[TmpCombined].Name;
    databasePath_ = run_.ProgramDir + run_.Options.DatabaseName + "-Lore.pdb";
    scratchPath_ = run_.ProgramDir + "_tmpPdb.dat";

    combined_ = std::fopen(combinedPath_.c_str(), "r");
    if (!combined_) {
        FatalFileError(" MakePDB::InitFiles", combinedPath_, 2);
        return false;
    }
    database_ = std::fopen(databasePath_.c_str(), "wb");
    if (!database_) {
        FatalFileError(" MakePDB::InitFiles", databasePath_, 2);
        return false;
    }
    databaseOpened_ = true;
    scratch_ = std::fopen(scratchPath_.c_str(), "w+b");
    if (!scratch_) {
        FatalFileError(" MakePDB::InitFiles", scratchPath_, 2);
        return false;
    }
    try {
        RecordBuffer.assign(RecordBufferSize, 0);
        LineBuffer.assign(LineBufferSize, 0);
        group_.resize(EntriesPerRecord);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MakePDB::ReadDBInfo(char* line) {
    Columns c = SplitLine(line);
    auto column = [&](int k, size_t& length) -> const char* {
        if (k > c.count) {
            length = 0;
            return "";
        }
        length = c.length[k - 1];
        return c.start[k - 1];
    };
    size_t n;
    const char* text = column(1, n);
    CopyCut(DBInfo.headerDate, sizeof DBInfo.headerDate, text, n);
    text = column(2, n);
    DBInfo.formatVersion = uint16_t(Number(text, n));
    text = column(3, n);
    CopyCut(DBInfo.sourceName, sizeof DBInfo.sourceName, text, n);
    text = column(4, n);
    CopyCut(DBInfo.conversionDate, sizeof DBInfo.conversionDate, text, n);
    text = column(5, n);
    DBInfo.individualCount = uint16_t(Number(text, n));
}

// Rewinds the combined file, clears the packing state and takes the general
// line and the marker after it.
bool MakePDB::StartPacking() {
    std::rewind(combined_);
    CurrentSection = 0;
    CarryLine = false;
    RecordCount = 0;
    sectionEntries_ = 0;
    countingLines_ = 0;
    DBInfo = DBInfoRecord{};
    char* line = LineBuffer.data();
    if (!std::fgets(line, LineLimit, combined_)) return false;
    ReadDBInfo(line);
    if (!std::fgets(line, LineLimit, combined_)) return false;
    return true;
}

bool MakePDB::ProgressTick() {
    if (countingPass_) {
        // The sizing pass keeps the window alive without moving the bar,
        // which counts each line of the combined file once.
        if (countingLines_++ % 100 == 0) {
            PumpMessages(run_);
            if (run_.CancelFlag) {
                StepProgress(run_, 1);
                return false;
            }
        }
        return true;
    }
    if (StepCounter % 100 == 0) {
        StepProgress(run_, 1);
        if (run_.CancelFlag) return false;
    }
    ++StepCounter;
    return true;
}

// Sizes the database before anything is written: a database needing more
// records than the header can count is refused here, before the scratch file
// grows.
bool MakePDB::CountRecords() {
    countingPass_ = true;
    bool ok = StartPacking();
    while (ok) {
        uint32_t length = 0;
        int packed = PackRecord(RecordBuffer.data(), length);
        if (packed < 0) ok = false;
        if (packed == 0 && CurrentSection < SectionCount) {
            // A combined stream cut short would leave the later sections
            // pointing at records that are not theirs.
            std::string text = "Error: the combined database file " + combinedPath_ +
                               " ends before its last section.   \n";
            run_.view().ShowMessage(text, "MakePDB::WriteRecords", MessageIcon::Error);
            AddLogEntry(text);
            ok = false;
        }
        if (packed <= 0) break;
        if (++RecordCount > MaxRecords) {
            std::string text =
                "Error: the GEDCOM file holds too much data for one Palm database:   \n"
                "it would need more than 65535 records.  Exclude notes, sources or\n"
                "repositories, or split the GEDCOM file, and try again.\n";
            run_.view().ShowMessage(text, "MakePDB::WriteRecords", MessageIcon::Error);
            AddLogEntry(text);
            ok = false;
        }
    }
    countingPass_ = false;
    return ok;
}

bool MakePDB::WriteRecords() {
    if (!CountRecords()) return Fail();
    if (!StartPacking()) return Fail();
    for (;;) {
        uint32_t length = 0;
        int packed = PackRecord(RecordBuffer.data(), length);
        if (packed < 0) return Fail();
        if (packed == 0) return true;
        if (RecordCount == MaxRecords) return Fail();   // sized above; never more than the header counts
        ++RecordCount;
        uint16_t size = uint16_t(length);
        if (std::fwrite(&size, sizeof size, 1, scratch_) != 1 ||
            std::fwrite(RecordBuffer.data(), 1, length, scratch_) != length)
            return Fail();
    }
}

// One entry: length, presence mask, the non-empty columns each with a zero
// byte, and a 'U' when that leaves the entry at an odd length. Text columns
// longer than textCap are cut to textCap. Without out only the size is
// worked out.
size_t MakePDB::PackEntry(uint8_t* out, const char* line, int section, size_t textCap) const {
    Columns c = SplitLine(line);
    uint16_t textColumns = section < NotesSection ? TextColumns[section] : 0;
    size_t at = 4;
    uint16_t mask = 0;
    for (int k = 0; k < c.count; ++k) {
        size_t n = c.length[k];
        if (n == 0) continue;
        if ((textColumns >> k) & 1u) n = std::min(n, textCap);
        mask = uint16_t(mask | (1u << k));
        if (!out) {
            at += n + 1;
            continue;
        }
        std::memcpy(out + at, c.start[k], n);
        if (section == NotesSection && k == 1)
            std::replace(reinterpret_cast<char*>(out + at), reinterpret_cast<char*>(out + at + n), '\r',
                         '\n');
        at += n;
        out[at++] = 0;
    }
    if (!out) return at + at % 2;
    if (at % 2) out[at++] = 'U';
    out[0] = uint8_t(at >> 8);
    out[1] = uint8_t(at);
    out[2] = uint8_t(mask >> 8);
    out[3] = uint8_t(mask);
    return at;
}

// Packs the gathered lines of a section 0 to 7 record. When the entries
// would overflow the record, the longest free texts are cut to one common
// length, the largest that lets all of them fit; a record that cannot fit
// even so ends the run.
bool MakePDB::PackGroup(uint8_t* buffer, uint32_t& length, int section, int count,
                        uint32_t firstEntry) {
    struct Sizes {
        size_t fixed = 0;        // everything but the free texts
        size_t texts[MaxColumns] = {};
        int textCount = 0;
    };
    Sizes sizes[EntriesPerRecord];
    size_t longest = 0;
    for (int i = 0; i < count; ++i) {
        Columns c = SplitLine(group_[size_t(i)].c_str());
        Sizes& s = sizes[i];
        s.fixed = 4;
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

    size_t cap = longest;
    if (total(cap) > RecordBufferSize) {
        if (longest == 0 || total(1) > RecordBufferSize) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "Error: %s entries %u to %u do not fit into one database record of %u bytes.   \n",
                          SectionNames[section], unsigned(firstEntry), unsigned(firstEntry + count - 1),
                          unsigned(RecordBufferSize));
            run_.view().ShowMessage(text, "MakePDB::PackRecord", MessageIcon::Error);
            AddLogEntry(text);
            return false;
        }
        size_t lo = 1, hi = longest - 1;   // total(lo) fits, total(longest) does not
        while (lo < hi) {
            size_t mid = lo + (hi - lo + 1) / 2;
            if (total(mid) <= RecordBufferSize)
                lo = mid;
            else
                hi = mid - 1;
        }
        cap = lo;
        if (!countingPass_) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "Data Warning: long texts of %s entries %u to %u cut to %u characters "
                          "to fit one database record\n",
                          SectionNames[section], unsigned(firstEntry), unsigned(firstEntry + count - 1),
                          unsigned(cap));
            AddLogEntry(text);
        }
    }
    if (countingPass_) {
        length = uint32_t(total(cap));
        return true;
    }
    uint32_t used = 0;
    for (int i = 0; i < count; ++i)
        used += uint32_t(PackEntry(buffer + used, group_[size_t(i)].c_str(), section, cap));
    length = used;
    return true;
}

int MakePDB::PackRecord(uint8_t* buffer, uint32_t& length) {
    uint32_t used = 0;
    int entries = 0;
    int recordSection = CurrentSection;
    uint32_t firstEntry = sectionEntries_;
    char* line = LineBuffer.data();
    // Whatever follows the last marker is not part of the database.
    if (CurrentSection >= SectionCount) return 0;

    for (;;) {
        if (!CarryLine) {
            if (!std::fgets(line, LineLimit, combined_)) {
                if (std::ferror(combined_)) return -1;
                break;
            }
            if (!ProgressTick()) return -1;
        }
        size_t lineLength = std::strlen(line);
        if (CurrentSection == NotesSection) {
            if (entries > 0 && used + lineLength > MaxNotesRecordData) {
                CarryLine = true;
                break;
            }
        }
        CarryLine = false;
        if (std::strncmp(line, EndMarker, EndMarkerLength) == 0) {
            ++CurrentSection;
            sectionEntries_ = 0;
            if (CurrentSection >= SectionCount) break;
            DBInfo.sectionStart[CurrentSection] = uint16_t(RecordCount + (entries > 0 ? 1 : 0));
            if (entries > 0) break;
            recordSection = CurrentSection;
            firstEntry = 0;
            continue;
        }
        ++sectionEntries_;
        if (CurrentSection == NotesSection) {
            used += uint32_t(PackEntry(countingPass_ ? nullptr : buffer + used, line, NotesSection, SIZE_MAX));
            ++entries;
            continue;
        }
        group_[size_t(entries)].assign(line, lineLength);
        if (++entries == EntriesPerRecord) break;
    }

    if (entries == 0) return 0;
    if (recordSection < NotesSection) {
        if (!PackGroup(buffer, used, recordSection, entries, firstEntry)) return -1;
    }
    length = used;
    return 1;
}

void MakePDB::PutByte(uint8_t value) { std::fputc(value, database_); }

void MakePDB::PutWord(uint16_t value) {
    PutByte(uint8_t(value >> 8));
    PutByte(uint8_t(value));
}

void MakePDB::PutLong(uint32_t value) {
    PutWord(uint16_t(value >> 16));
    PutWord(uint16_t(value));
}

void MakePDB::PutBytes(const void* bytes, size_t count) {
    if (count) std::fwrite(bytes, 1, count, database_);
}

void MakePDB::PutString(const char* text, size_t width) {
    if (width == 0) return;
    size_t n = strnlen(text, width - 1);
    PutBytes(text, n);
    for (size_t i = n; i < width; ++i) PutByte(0);
}

bool MakePDB::Run() {
    if (!InitFiles()) return Fail();
    if (!WriteRecords()) return false;

    std::rewind(scratch_);
    std::time_t now = std::time(nullptr);
    uint32_t n = RecordCount;
    uint32_t palmTime = uint32_t(uint64_t(now) + PalmEpochOffset);

    std::string name = run_.Options.DatabaseName + "-Lore";
    PutString(name.c_str(), 32);
    PutWord(0);
    PutWord(0);
    PutLong(palmTime);
    PutLong(palmTime);
    PutLong(0);
    PutLong(0);
    PutLong(8 * n + 80);
    PutLong(0);
    PutBytes("kinl", 4);
    PutBytes("Lore", 4);
    PutLong(0);
    PutLong(0);
    PutWord(uint16_t(n));
    if (std::ferror(database_)) return Fail();

    std::mt19937 generator(static_cast<uint32_t>(now));
    std::uniform_int_distribution<uint32_t> random(0, 32767);
    uint32_t first = random(generator);
    uint32_t second = random(generator);
    uint32_t baseId = (first % 100) * second;

    uint32_t offset = 8 * n + 158;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = baseId + i;
        PutLong(offset);
        PutByte(0);
        PutByte(uint8_t(id >> 16));
        PutWord(uint16_t(id));
        if (i + 1 == n) break;
        uint16_t size = 0;
        if (std::fread(&size, sizeof size, 1, scratch_) != 1 || std::fseek(scratch_, size, SEEK_CUR) != 0)
            return Fail();
        offset += size;
    }

    PutByte(0);
    PutByte(0);
    PutWord(DBInfo.formatVersion);
    PutString(DBInfo.headerDate, sizeof DBInfo.headerDate);
    PutString(DBInfo.sourceName, sizeof DBInfo.sourceName);
    PutString(DBInfo.conversionDate, sizeof DBInfo.conversionDate);
    PutWord(DBInfo.individualCount);
    for (uint16_t start : DBInfo.sectionStart) PutWord(start);
    if (std::ferror(database_)) return Fail();

    std::rewind(scratch_);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t size = 0;
        if (std::fread(&size, sizeof size, 1, scratch_) != 1 ||
            std::fread(RecordBuffer.data(), 1, size, scratch_) != size)
            return Fail();
        PutBytes(RecordBuffer.data(), size);
        if (std::ferror(database_)) return Fail();
    }

    // The database is complete only once it is safely closed.
    int closed = std::fclose(database_);
    database_ = nullptr;
    if (closed != 0) return Fail();
    completed_ = true;
    return true;
}
