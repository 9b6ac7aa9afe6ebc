#pragma once
// A reader of the Kinloom Palm database format for the tests, written from
// the file layout alone: header, record list, application info block and the
// entries of each record. It checks what it reads and reports the first
// inconsistency in `error` instead of trusting the writer.

#include <cstdint>
#include <string>
#include <vector>

struct PdbEntry {
    uint16_t length = 0;                 // the entry's length field
    uint16_t mask = 0;                   // the presence mask
    std::vector<std::string> columns;    // 16 columns, "" where the mask bit is clear
    bool padded = false;                 // ended with the 'U' byte

    // Column k (1 to 16).
    const std::string& col(int k) const { return columns.at(size_t(k - 1)); }
};

struct PdbRecordRef {
    uint32_t offset = 0;
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;               // 24 bits
};

struct PdbFile {
    // Header.
    std::string name;                    // up to the first zero byte of the 32-byte field
    std::string rawName;                 // all 32 bytes
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t creationDate = 0;
    uint32_t modificationDate = 0;
    uint32_t backupDate = 0;
    uint32_t modificationNumber = 0;
    uint32_t appInfoOffset = 0;
    uint32_t sortInfoOffset = 0;
    std::string type;
    std::string creator;
    uint32_t uniqueIdSeed = 0;
    uint32_t nextRecordList = 0;
    uint16_t recordCount = 0;
    std::vector<PdbRecordRef> recordList;
    uint16_t gap = 0;                    // the two bytes after the record list

    // Application info block.
    uint16_t formatVersion = 0;
    std::string headerDate, sourceName, conversionDate;      // up to the first zero byte
    std::string rawHeaderDate, rawSourceName, rawConversionDate;  // whole fields
    uint16_t individualCount = 0;
    uint16_t sectionStart[9] = {};

    // Record data, each record's bytes from its offset to the next one's
    // (the last to the end of the file).
    std::vector<std::string> records;

    std::string error;                   // empty when everything read cleanly
    bool ok() const { return error.empty(); }
};

// Reads and checks a database file; see PdbFile::error.
PdbFile ReadPdb(const std::string& path);
PdbFile ParsePdb(const std::string& bytes);

// Decodes the entries of one record; appends to error on a malformed entry.
std::vector<PdbEntry> DecodeEntries(const std::string& record, std::string* error);

// All entries of a section (0 to 8) in order. For sections 0 to 7 it also
// checks that every record but the section's last holds exactly 40 entries.
std::vector<PdbEntry> SectionEntries(const PdbFile& file, int section, std::string* error);

// Reads a big-endian number from bytes.
uint32_t BigEndian(const std::string& bytes, size_t offset, int size);
