#include "pdb/PdbHeader.h"

#include <cstring>

namespace {

uint8_t* PutLong(uint8_t* p, uint32_t value) {
    *p++ = uint8_t(value >> 24);
    *p++ = uint8_t(value >> 16);
    *p++ = uint8_t(value >> 8);
    *p++ = uint8_t(value);
    return p;
}

}  // namespace

void PdbHeader::Encode(uint8_t (&out)[Size]) const {
    std::memset(out, 0, Size);
    std::memcpy(out, Name.data(), Name.size() < NameSize ? Name.size() : NameSize - 1);
    uint8_t* p = out + NameSize + 4;   // attributes and version stay zero
    p = PutLong(p, CreationTime);
    p = PutLong(p, ModificationTime);
    p += 8;                            // backup time and modification number
    p = PutLong(p, AppInfoOffset);
    p += 4;                            // no sort info
    std::memcpy(p, Type, 4);
    std::memcpy(p + 4, Creator, 4);
    p += 16;                           // unique id seed and next record list stay zero
    *p++ = uint8_t(RecordCount >> 8);
    *p = uint8_t(RecordCount);
}
