/*
 * Reads a database file into a PdbFile, checking its layout along the way. ReadPdb loads the bytes
 * and passes them to ParsePdb, which reads the 78-byte header, the eight-byte record list entries
 * and the application info block, then cuts the records apart at their listed offsets.
 * DecodeEntries splits one record into entries, and SectionEntries gathers the entries of the
 * records that a section owns. Layout problems become an error text, mostly the first one found,
 * instead of an exception.
 */
#include "support/PdbReader.h"

#include <fstream>
#include <sstream>

namespace {

// The text before the first zero byte, or the whole field when it has none, since find then gives
// npos and substr takes everything.
std::string UpToZero(const std::string& field) { return field.substr(0, field.find('\0')); }

}  // namespace

// Reads size bytes, most significant first: the bytes 0x01 0x02 give 258. A size above 4 shifts
// the high bytes out of the 32-bit result, and at() throws std::out_of_range when a byte is past
// the end.
uint32_t BigEndian(const std::string& bytes, size_t offset, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | uint8_t(bytes.at(offset + size_t(i)));
    return v;
}

PdbFile ReadPdb(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PdbFile f;
        f.error = "cannot open " + path;
        return f;
    }
    std::ostringstream all;
    all << in.rdbuf();
    return ParsePdb(all.str());
}

// Returns what it has read so far, with error set, at the first mismatch; later fields keep their
// defaults.
PdbFile ParsePdb(const std::string& b) {
    PdbFile f;
    if (b.size() < 78) {
        f.error = "shorter than a header";
        return f;
    }
    f.rawName = b.substr(0, 32);
    f.name = UpToZero(f.rawName);
    f.attributes = uint16_t(BigEndian(b, 32, 2));
    f.version = uint16_t(BigEndian(b, 34, 2));
    f.creationDate = BigEndian(b, 36, 4);
    f.modificationDate = BigEndian(b, 40, 4);
    f.backupDate = BigEndian(b, 44, 4);
    f.modificationNumber = BigEndian(b, 48, 4);
    f.appInfoOffset = BigEndian(b, 52, 4);
    f.sortInfoOffset = BigEndian(b, 56, 4);
    f.type = b.substr(60, 4);
    f.creator = b.substr(64, 4);
    f.uniqueIdSeed = BigEndian(b, 68, 4);
    f.nextRecordList = BigEndian(b, 72, 4);
    f.recordCount = uint16_t(BigEndian(b, 76, 2));

    size_t n = f.recordCount;
    // The record list has 8 bytes per record and is followed by two gap bytes, so the info block
    // starts there: 3 records give 78 + 24 + 2 = 104.
    size_t appInfo = 78 + 8 * n + 2;
    // The info block is 78 bytes: a 2-byte format version, text fields of 15, 26 and 15 bytes, a
    // 2-byte individual count and nine 2-byte section starts. With 3 records the data starts at
    // 182.
    size_t dataStart = appInfo + 2 + 15 + 26 + 15 + 2 + 18;
    if (b.size() < dataStart) {
        f.error = "shorter than its record list and application info block";
        return f;
    }
    for (size_t i = 0; i < n; ++i) {
        size_t at = 78 + 8 * i;
        PdbRecordRef r;
        r.offset = BigEndian(b, at, 4);
        r.attributes = uint8_t(b[at + 4]);
        r.uniqueId = BigEndian(b, at + 5, 3);
        f.recordList.push_back(r);
    }
    f.gap = uint16_t(BigEndian(b, 78 + 8 * n, 2));
    // The header's own offset must agree with the layout computed from the record count.
    if (f.appInfoOffset != appInfo) {
        f.error = "application info offset " + std::to_string(f.appInfoOffset) + " instead of " +
                  std::to_string(appInfo);
        return f;
    }
    size_t at = appInfo;
    f.formatVersion = uint16_t(BigEndian(b, at, 2));
    at += 2;
    f.rawHeaderDate = b.substr(at, 15);
    at += 15;
    f.rawSourceName = b.substr(at, 26);
    at += 26;
    f.rawConversionDate = b.substr(at, 15);
    at += 15;
    f.headerDate = UpToZero(f.rawHeaderDate);
    f.sourceName = UpToZero(f.rawSourceName);
    f.conversionDate = UpToZero(f.rawConversionDate);
    f.individualCount = uint16_t(BigEndian(b, at, 2));
    at += 2;
    for (int s = 0; s < 9; ++s, at += 2) f.sectionStart[s] = uint16_t(BigEndian(b, at, 2));

    for (size_t i = 0; i < n; ++i) {
        size_t begin = f.recordList[i].offset;
        // Each record runs up to the next record's offset, and the last one runs to the end of the
        // file.
        size_t end = i + 1 < n ? f.recordList[i + 1].offset : b.size();
        if (i == 0 && begin != dataStart) {
            f.error = "first record at " + std::to_string(begin) + " instead of " + std::to_string(dataStart);
            return f;
        }
        if (begin > end || end > b.size()) {
            f.error = "record " + std::to_string(i) + " out of the file";
            return f;
        }
        f.records.push_back(b.substr(begin, end - begin));
    }
    // With no records, nothing may follow the info block.
    if (n == 0 && b.size() != dataStart) f.error = "data after the application info block without records";
    return f;
}

// An entry is a 2-byte length covering the whole entry, a 2-byte mask whose bit k marks column k
// present, each present column zero-terminated in bit order, and a 'U' pad when needed to make the
// length even. Decoding stops at the first bad entry and returns the ones before it; fail keeps
// only the first error.
std::vector<PdbEntry> DecodeEntries(const std::string& record, std::string* error) {
    std::vector<PdbEntry> entries;
    size_t at = 0;
    auto fail = [&](const std::string& what) {
        if (error && error->empty())
            *error = "entry " + std::to_string(entries.size()) + " at byte " + std::to_string(at) + ": " + what;
    };
    while (at < record.size()) {
        if (record.size() - at < 4) {
            fail("truncated entry header");
            break;
        }
        PdbEntry e;
        e.length = uint16_t(BigEndian(record, at, 2));
        e.mask = uint16_t(BigEndian(record, at + 2, 2));
        if (e.length % 2 || e.length < 4 || at + e.length > record.size()) {
            fail("bad length " + std::to_string(e.length));
            break;
        }
        size_t end = at + e.length;
        size_t p = at + 4;
        e.columns.assign(16, "");
        bool bad = false;
        for (int k = 0; k < 16 && !bad; ++k) {
            if (!((e.mask >> k) & 1u)) continue;
            size_t zero = record.find('\0', p);
            if (zero == std::string::npos || zero >= end) {
                bad = true;
                break;
            }
            e.columns[size_t(k)] = record.substr(p, zero - p);
            if (e.columns[size_t(k)].empty()) bad = true;   // a present column is never empty
            p = zero + 1;
        }
        if (bad) {
            fail("columns do not match the mask");
            break;
        }
        // Exactly one byte left must be the 'U' pad. Any other leftover count means the length and
        // the columns disagree.
        if (end - p == 1) {
            if (record[p] != 'U') {
                fail("padding byte is not 'U'");
                break;
            }
            e.padded = true;
        } else if (end != p) {
            fail("length does not match the columns");
            break;
        }
        entries.push_back(e);
        at = end;
    }
    return entries;
}

// A section spans the records from its start up to the next section's start; section 8 runs to the
// last record. Decoding continues after a mismatch. Only the first error is kept, and the 40-entry
// rule applies to the non-final records of sections 0 to 7.
std::vector<PdbEntry> SectionEntries(const PdbFile& file, int section, std::string* error) {
    std::vector<PdbEntry> all;
    size_t first = file.sectionStart[section];
    size_t last = section < 8 ? file.sectionStart[section + 1] : file.records.size();
    if (first > last || last > file.records.size()) {
        if (error && error->empty()) *error = "section " + std::to_string(section) + " out of range";
        return all;
    }
    for (size_t r = first; r < last; ++r) {
        std::vector<PdbEntry> entries = DecodeEntries(file.records[r], error);
        if (section < 8 && r + 1 < last && entries.size() != 40 && error && error->empty())
            *error = "record " + std::to_string(r) + " of section " + std::to_string(section) + " holds " +
                     std::to_string(entries.size()) + " entries";
        if (entries.empty() && error && error->empty())
            *error = "empty record " + std::to_string(r);
        all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
}
