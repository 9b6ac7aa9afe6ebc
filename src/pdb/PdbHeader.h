#pragma once
// The fixed header at the start of a Palm database file, as the writer lays
// it out and the run reads the record count back. The record list follows
// it (RecordEntrySize bytes a record), then ListPadding zero bytes, then the
// application info block. Every number is big-endian.

#include <cstddef>
#include <cstdint>
#include <string>

struct PdbHeader {
    static constexpr size_t NameSize = 32;             // zero-padded, at most 31 characters
    static constexpr size_t RecordCountOffset = 76;    // the last field, 16 bits
    static constexpr size_t Size = 78;
    static constexpr size_t RecordEntrySize = 8;       // data offset (32 bits), attributes (8), unique id (24)
    static constexpr size_t ListPadding = 2;

    std::string Name;
    uint32_t CreationTime = 0;       // seconds since the handheld's epoch
    uint32_t ModificationTime = 0;
    uint32_t AppInfoOffset = 0;
    char Type[4] = {'k', 'i', 'n', 'l'};
    char Creator[4] = {'L', 'o', 'r', 'e'};
    uint16_t RecordCount = 0;

    // Where the application info block begins in a database of n records.
    static constexpr uint32_t AppInfoOffsetFor(uint32_t n) {
        return uint32_t(Size + RecordEntrySize * n + ListPadding);
    }
    // The header's bytes; the fields not named here are zero.
    void Encode(uint8_t (&out)[Size]) const;
    // The record count of the header bytes at the start of a file.
    static uint16_t RecordCountOf(const uint8_t (&header)[Size]) {
        return uint16_t((header[RecordCountOffset] << 8) | header[RecordCountOffset + 1]);
    }
};
