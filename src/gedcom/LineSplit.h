#pragma once
// Where the words of a GEDCOM line lie: the level, the second word (a tag or
// a record id) and the value, as offsets into the line's text. The line
// reader works this out for every line it reads (on the read-ahead thread
// when there is one); LineCursor copies the fields out of the line with it.

#include <cstddef>
#include <cstdint>

struct LineSplit {
    enum class Shape : uint8_t { Line, Blank, Faulty };
    Shape shape = Shape::Blank;
    uint8_t levelLength = 0;     // at most 4 characters
    // The value was looked at for a tab or a byte that is not ASCII;
    // valueNeedsDecoding holds the answer.
    bool decodingKnown = false;
    bool valueNeedsDecoding = false;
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
