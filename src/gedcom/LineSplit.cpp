/*
 * Finds where the words of one GEDCOM line lie and stores their offsets in a LineSplit, and reads
 * a level word as a number. SplitLine walks the text once from left to right, skipping runs of
 * spaces between the level, the second word and the value. It calls LevelNumberOf only for a level
 * word that is not a single digit. It scans the value with LookAtValue only when asked to.
 */
#include "gedcom/LineSplit.h"

#include <cstring>

#include "gedcom/LineCursor.h"

uint16_t LevelNumberOf(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    // The cast wraps a negative level: "-1" gives 65535.
    return static_cast<uint16_t>(negative ? -value : value);
}

void SplitLine(const char* text, size_t length, bool lookAtValue, LineSplit& out) {
    out = LineSplit{};
    // The words end at the line's newline, which is only ever its last byte.
    const char* p = text;
    const char* end = p + length;
    // Only a final '\n' is dropped, so a '\r' before it stays the last byte of the value.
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
    // The line is empty or all spaces, so the shape stays Blank from the reset above.
    if (n == 0) return;   // a blank line
    out.levelAt = uint16_t(word - text);
    out.levelLength = uint8_t(n);
    // A single digit, the usual case, is read without copying: "3" gives 3.
    if (n == 1 && word[0] >= '0' && word[0] <= '9') {
        out.levelNumber = uint16_t(word[0] - '0');
    } else {
        // The word is followed by a space rather than a zero byte, so it is copied into a
        // terminated buffer for LevelNumberOf.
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
    // A second word starting with '@' is exempt from the tag limit; an empty word has n == 0 and
    // stops the check before word[0] is read.
    if (n > LineTagSize - 1 && word[0] != '@') return faulty();
    out.tagAt = uint16_t(word - text);
    out.tagLength = uint16_t(n);

    while (p < end && *p == ' ') ++p;
    n = size_t(end - p);
    // The value is the rest of the line, inner spaces included; a line with a level but no tag is
    // Faulty.
    if (n > LineValueSize - 1 || out.tagLength == 0) return faulty();
    out.valueAt = uint16_t(p - text);
    out.valueLength = uint16_t(n);
    out.shape = LineSplit::Shape::Line;
    if (lookAtValue) out.valueNeedsDecoding = LookAtValue<false>(nullptr, p, n);
}
