#pragma once
// Small helpers shared by every layer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// printf with one string argument, into a string.
std::string FormatText(const char* format, const std::string& arg);
// True when path names a regular file (following links); false for "".
bool IsRegularFile(const std::string& path);
// text without leading and trailing blanks, tabs, CRs and LFs.
std::string TrimBlanks(const std::string& text);

// Copies text into out, which holds capacity bytes with the terminator: at
// most capacity - 1 characters, the rest cut off silently. Only as much of
// text as fits is measured. out and text may overlap.
void CopyCut(char* out, const char* text, size_t capacity);
// The same for a text that is not terminated.
void CopyCut(char* out, std::string_view text, size_t capacity);

// Writes n in decimal digits and a terminator (11 bytes at the most), as
// "%u" would; returns the number of digits.
int NumberText(unsigned n, char* out);

// Nonzero when one of the eight bytes of v (as loaded from memory) is a tab:
// the test of the scans that look for a tab eight bytes at a time.
inline uint64_t HasTabByte(uint64_t v) {
    constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    const uint64_t tabs = v ^ (Ones * '\t');   // a zero byte where a tab is
    return (tabs - Ones) & ~tabs & Highs;
}

// The 32-bit FNV-1a hash of a terminated text, for the lookup tables; the
// hash is no secret. length, when given, receives the text's length.
inline uint32_t HashText(const char* text, size_t* length = nullptr) {
    uint32_t h = 2166136261u;
    size_t n = 0;
    for (; text[n]; ++n) h = (h ^ static_cast<unsigned char>(text[n])) * 16777619u;
    if (length) *length = n;
    return h;
}

// The first position n in [0, count) at which below(n) is false, where
// below holds for a leading part of the positions and for none after it: a
// binary search over positions, for tables read entry by entry.
template <class Below>
uint32_t PartitionPoint(uint32_t count, Below below) {
    uint32_t first = 0;
    while (count > 0) {
        const uint32_t half = count / 2;
        if (below(first + half)) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}
