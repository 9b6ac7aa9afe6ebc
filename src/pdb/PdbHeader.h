#pragma once
// The header at the start of the database file as the writer fills it, and
// the record count read back from it by the run. Its fields lie where
// DatabaseLayout::Header puts them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdb/DatabaseLayout.h"

struct PdbHeader {
    static constexpr size_t Size = DatabaseLayout::Header::Size;

    std::string name;                // at most Header::Name.size - 1 characters
    uint32_t creationTime = 0;       // seconds since the handheld's epoch
    uint32_t modificationTime = 0;
    uint32_t appInfoOffset = 0;
    uint16_t recordCount = 0;

    // The header's bytes: these fields, the type and creator; the other
    // fields are zero.
    void Encode(uint8_t (&out)[Size]) const;
    // The record count of the header bytes at the start of a file.
    static uint16_t RecordCountOf(const uint8_t (&header)[Size]) {
        return uint16_t(DatabaseLayout::GetNumber(header, DatabaseLayout::Header::RecordCount));
    }
};
