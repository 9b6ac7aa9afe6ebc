/*
 * Writes the header fields into a zeroed buffer at DatabaseLayout::Header's offsets, with the
 * fixed type and creator bytes.
 */
#include "pdb/PdbHeader.h"

#include <cstring>

void PdbHeader::Encode(uint8_t (&out)[Size]) const {
    namespace H = DatabaseLayout::Header;
    std::memset(out, 0, Size);
    // A long name is cut to Name.size - 1 bytes, so the memset leaves a zero terminator after it.
    std::memcpy(out + H::Name.offset, name.data(), name.size() < H::Name.size ? name.size() : H::Name.size - 1);
    DatabaseLayout::PutNumber(out, H::Created, creationTime);
    DatabaseLayout::PutNumber(out, H::Modified, modificationTime);
    DatabaseLayout::PutNumber(out, H::AppInfoOffset, appInfoOffset);
    std::memcpy(out + H::Type.offset, DatabaseLayout::Type, H::Type.size);
    std::memcpy(out + H::Creator.offset, DatabaseLayout::Creator, H::Creator.size);
    DatabaseLayout::PutNumber(out, H::RecordCount, recordCount);
}
