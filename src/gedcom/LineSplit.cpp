#include "gedcom/LineSplit.h"

#include <cstring>

#include "gedcom/LineCursor.h"
#include "run/Helpers.h"

uint16_t LevelNumberOf(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return static_cast<uint16_t>(negative ? -value : value);
}

namespace {

// Whether the n bytes hold a tab or a byte of 0x80 or above, eight at a
// time; the last word is read whole and the bytes past the n masked off.
bool NeedsDecoding(const char* from, size_t n) {
    constexpr uint64_t Highs = 0x8080808080808080ull;
    uint64_t found = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        found |= HasTabByte(v) | (v & Highs);
    }
    if (i < n) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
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

}  // namespace

void SplitLine(const char* text, size_t length, bool lookAtValue, LineSplit& out) {
    out = LineSplit{};
    // The words end at the line's newline, which is only ever its last byte.
    const char* p = text;
    const char* end = p + length;
    if (end > p && end[-1] == '\n') --end;
    auto faulty = [&] {
        out = LineSplit{};
        out.shape = LineSplit::Shape::Faulty;
    };

    while (p < end && *p == ' ') ++p;
    const char* word = p;
    while (p < end && *p != ' ') ++p;
    size_t n = size_t(p - word);
    if (n > LineLevelSize - 1) return faulty();
    if (n == 0) return;   // a blank line
    out.levelAt = uint16_t(word - text);
    out.levelLength = uint8_t(n);
    if (n == 1 && word[0] >= '0' && word[0] <= '9') {
        out.levelNumber = uint16_t(word[0] - '0');
    } else {
        char level[LineLevelSize];
        std::memcpy(level, word, n);
        level[n] = '\0';
        out.levelNumber = LevelNumberOf(level);
    }

    // A tag has at most 23 characters; a cross-reference id may be as long
    // as the line.
    while (p < end && *p == ' ') ++p;
    word = p;
    while (p < end && *p != ' ') ++p;
    n = size_t(p - word);
    if (n > LineTagSize - 1 && word[0] != '@') return faulty();
    out.tagAt = uint16_t(word - text);
    out.tagLength = uint16_t(n);

    while (p < end && *p == ' ') ++p;
    n = size_t(end - p);
    if (n > LineValueSize - 1 || out.tagLength == 0) return faulty();
    out.valueAt = uint16_t(p - text);
    out.valueLength = uint16_t(n);
    out.shape = LineSplit::Shape::Line;
    if (lookAtValue) {
        out.decodingKnown = true;
        out.valueNeedsDecoding = NeedsDecoding(p, n);
    }
}
