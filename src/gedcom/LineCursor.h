#pragma once
// The reader's current line: the last physical line read from the GEDCOM
// input, split into level, tag and value, and whether a reader has taken it.
//
// All record readers share this one line and follow one protocol: a reader
// starts on its first line (which may still be pending), takes its start
// level from it, marks it used, then reads on until a line comes that is not
// deeper than the start level; that line is left pending for the caller.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "gedcom/DateValues.h"
#include "gedcom/GedcomFile.h"
#include "gedcom/LineSplit.h"

// Sizes of the line fields (terminator included).
constexpr size_t RawLineSize = 4096;
constexpr size_t LineLevelSize = 5;      // 4 characters
constexpr size_t LineTagSize = 24;       // a tag: 23 characters
constexpr size_t LineWordSize = RawLineSize;   // the second word: an id may fill the line
constexpr size_t LineValueSize = 4074;   // 4073 characters
// Room behind the raw line and the value, so that they can be copied and
// scanned in whole 8-byte words.
constexpr size_t LinePadding = 8;

class LineCursor {
public:
    explicit LineCursor(GedcomFile& input);
    ~LineCursor();
    LineCursor(const LineCursor&) = delete;
    LineCursor& operator=(const LineCursor&) = delete;

    // ---- The current line, as the readers see it ----

    // The level as written (at most four characters).
    const char* Level() const { return level_; }
    // The level as a 16-bit unsigned number (as atoi reads it).
    uint16_t LevelNumber() const { return levelNumber_; }
    // The second word: a tag, or the id of a record line ('0 @I1@ INDI').
    const char* Tag() const { return tagText_; }
    bool TagIs(const char* name) const { return std::strcmp(tagText_, name) == 0; }
    const char* Value() const { return valueText_; }
    // The value was escaped text ("@@..." in GEDCOM 7), never a pointer.
    bool ValueIsText() const { return valueIsText_; }
    // The value's bytes as the line holds them: neither decoded nor edited.
    // A pointer is read from these, so that it matches the record id it
    // spells byte for byte, whatever the character set.
    std::string_view RawValue() const { return {served_.text + rawValueAt_, rawValueLength_}; }
    // The physical line as read, its newline included when it had one.
    const char* Raw() const { return served_.text; }
    // The date field of a DATE line's value as the read-ahead thread worked
    // it out (FillDateField), while the value is the one it worked on (the
    // line's, decoded, not edited since): false otherwise.
    bool DateFieldAhead(DateField& out) const {
        const LineSplit* s = served_.split;
        if (!s || !s->dateField || valueText_ != served_.words + s->tagLength + 1) return false;
        std::memcpy(&out, valueText_ + s->valueLength + 1, sizeof out);
        return true;
    }

    // A used line has been consumed: whoever looks next reads a new one. A
    // pending line belongs to whoever looks next.
    bool IsUsed() const { return used_; }
    bool Pending() const { return !used_; }
    void MarkUsed() { used_ = true; }

    // The input has no more lines (or the trailer record was met).
    bool AtEnd() const { return atEnd_; }
    void MarkEnd() { atEnd_ = true; }

    // ---- The few edits readers make to the line in place ----

    // The value, for decoding it and for taking a date's escape off it.
    char* ValueBuffer() {
        OwnValue();
        return value_;
    }
    // Reads the line as tagged `tag` from now on (`tag` may point into Tag()).
    void RenameTag(const char* tag);
    // The line, with its value, becomes a pending line of another level and tag.
    void Recast(unsigned level, const char* tag);
    // A record line without an id ('0 INDI') becomes one with the id `xref`
    // ('0 @xref@ INDI'): the tag moves to the value.
    void GiveRecordId(const char* xref);

    // ---- Reading ----

    enum class Shape { Line, Blank, Faulty };
    // Reads the next physical line into Raw(); false when nothing could be
    // read (the input's AtEnd() tells the end of the file from a failure).
    bool ReadPhysical() { return input_.ReadLineInPlace(raw_.get(), served_); }
    // Splits the line just read into level, tag and value, and makes it
    // pending. A faulty line (a word too long, no tag) leaves all three empty.
    // The split the input gave with the line (read ahead) is taken as it is.
    Shape Split() {
        const LineSplit* s = served_.split;
        if (!s || s->shape != LineSplit::Shape::Line) return SplitOther();
        // A line read ahead: its tag and value are used where the input
        // wrote them, the level (at most four characters, with room behind
        // the line) is copied.
        used_ = false;
        valueIsText_ = false;
        std::memcpy(level_, served_.text + s->levelAt, LineLevelSize - 1);
        level_[s->levelLength] = '\0';
        levelNumber_ = s->levelNumber;
        tagText_ = served_.words;
        valueText_ = served_.words + s->tagLength + 1;
        valueNeedsDecoding_ = s->valueNeedsDecoding && !s->valueDecoded;
        valueLength_ = rawValueLength_ = s->valueLength;
        rawValueAt_ = s->valueAt;
        return Shape::Line;
    }
    // Whether the value holds a tab or a byte that is not ASCII, so that it
    // needs decoding; a plain ASCII value is what every decoder would leave it.
    // A value the read-ahead thread decoded already needs none.
    bool ValueNeedsDecoding() const { return valueNeedsDecoding_; }
    // The rules of a GEDCOM 7 file for the line just split; false when the
    // line is dropped.
    bool ApplyVersion7Rules();
    // The first two whitespace-separated words of the input, wherever its
    // lines break, as level and tag; a word too long for its field becomes
    // "#", which matches nothing. False when the input holds no word at all.
    bool ReadFirstWords();
    // Back to the start of the input, nothing at its end yet.
    void Rewind();

    enum class LookAheadResult { Found, NotFound, PositionUnknown, PositionNotRestored };
    // Whether a line tagged `tag` follows before (or on) the first line not
    // deeper than `level`; the input returns to where it was and the current
    // line stays as it is. `lineNumber` is the number of the current line.
    // The lines looked at are neither counted, decoded nor checked. An answer
    // is kept until the reader reaches the line it rests on (the line found,
    // or the line where the search stopped), so each line is looked at by at
    // most one search per tag.
    LookAheadResult LookAhead(const char* tag, uint16_t level, uint32_t lineNumber);

private:
    // Empties the three fields of a faulty line.
    Shape Faulty();
    // Split for a line not read ahead, or a blank or faulty one.
    Shape SplitOther();
    // Takes the number of the level text.
    void NumberLevel();
    // The value in the cursor's own buffer, to be edited there.
    void OwnValue();

    GedcomFile& input_;
    std::unique_ptr<char[]> raw_;        // RawLineSize + LinePadding bytes
    // The line: in raw_, or where the input read it ahead, with its split
    // and its words then.
    GedcomFile::ServedLine served_;
    char level_[LineLevelSize] = "";
    uint16_t levelNumber_ = 0;
    char tag_[LineWordSize] = "";
    char value_[LineValueSize + LinePadding] = "";
    size_t valueLength_ = 0;
    // The tag and the value: tag_ and value_, or where the input wrote them.
    const char* tagText_ = tag_;
    const char* valueText_ = value_;
    size_t rawValueAt_ = 0;              // where the value stands in raw_
    size_t rawValueLength_ = 0;
    bool valueNeedsDecoding_ = false;    // the value holds a tab or a byte not ASCII
    bool used_ = true;
    bool atEnd_ = false;
    bool valueIsText_ = false;
    // GEDCOM 7: a pointer to @VOID@ is dropped with its sub-lines; the level
    // of that line while its sub-lines are passed over, else -1.
    int voidLevel_ = -1;

    // One kept answer of LookAhead: valid while the line number is at least
    // fromLine and below untilLine.
    struct LookAheadAnswer {
        char tag[LineTagSize] = "";
        uint16_t level = 0;
        bool found = false;
        uint32_t fromLine = 0;
        uint32_t untilLine = 0;
    };
    static constexpr int LookAheadAnswers = 8;
    LookAheadAnswer lookAheadAnswers_[LookAheadAnswers];
    int lookAheadNext_ = 0;              // the slot the next new answer takes
};
