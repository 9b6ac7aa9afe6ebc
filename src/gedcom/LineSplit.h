#pragma once
// Where the words of a GEDCOM line lie: the level, the second word (a tag or
// a record id) and the value, as offsets into the line's text. The line
// reader works this out for every line it reads (on the read-ahead thread
// when there is one); LineCursor copies the fields out of the line with it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/Helpers.h"

struct LineSplit {
    enum class Shape : uint8_t { Line, Blank, Faulty };
    Shape shape = Shape::Blank;
    uint8_t levelLength = 0;     // at most 4 characters
    // The value holds a tab or a byte that is not ASCII (known when the
    // split looked at the value).
    bool valueNeedsDecoding : 1 = false;
    // The value the read-ahead thread wrote behind the line is decoded
    // already (its tabs made spaces, then its character set decoded).
    bool valueDecoded : 1 = false;
    // A DATE line: the thread wrote the date field of its (decoded) value
    // behind the value (a DateField).
    bool dateField : 1 = false;
    uint16_t levelNumber = 0;    // the level as atoi reads it, as 16 bits
    uint16_t levelAt = 0;
    uint16_t tagAt = 0;
    uint16_t tagLength = 0;
    uint16_t valueAt = 0;
    uint16_t valueLength = 0;
};

// The split of a line's text (its bytes before the first zero byte, the
// newline included when it has one). A faulty line (a level of more than
// four characters, a tag too long, a value too long, no tag) has only its
// shape. With lookAtValue the value is also looked at for a tab or a byte
// that is not ASCII, in whole 8-byte words: the text then has 8 bytes of
// room behind it.
void SplitLine(const char* text, size_t length, bool lookAtValue, LineSplit& out);

// atoi of a level text of at most four characters, as 16 bits.
uint16_t LevelNumberOf(const char* text);

// Whether the n bytes of a value hold a tab or a byte of 0x80 or above,
// eight bytes at a time; with Copy they are copied to `to` on the way, in the
// same pass. The last word is read (and copied) whole: both sides have room
// behind the value. The bytes past the value are masked off.
template <bool Copy>
bool LookAtValue(char* to, const char* from, size_t n) {
    constexpr uint64_t Highs = 0x8080808080808080ull;
    uint64_t found = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        if constexpr (Copy) std::memcpy(to + i, &v, 8);
        found |= HasTabByte(v) | (v & Highs);
    }
    if (i < n) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        if constexpr (Copy) std::memcpy(to + i, &v, 8);
        const unsigned bits = unsigned(n - i) * 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v &= (uint64_t(1) << bits) - 1;
#else
        v &= ~(~uint64_t(0) >> bits);
#endif
        found |= HasTabByte(v) | (v & Highs);
    }
    return found != 0;
}
