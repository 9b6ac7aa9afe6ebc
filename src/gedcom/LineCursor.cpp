#include "gedcom/LineCursor.h"

#include <cctype>
#include <cstdlib>

#include "gedcom/GedcomFile.h"
#include "run/Helpers.h"

LineCursor::LineCursor(GedcomFile& input)
    : input_(input), raw_(new char[RawLineSize + LinePadding]()) {
    served_.text = raw_.get();
}

LineCursor::~LineCursor() = default;

void LineCursor::NumberLevel() { levelNumber_ = LevelNumberOf(level_); }

void LineCursor::RenameTag(const char* tag) {
    std::memmove(tag_, tag, std::strlen(tag) + 1);
    tagText_ = tag_;
}

void LineCursor::Recast(unsigned level, const char* tag) {
    char text[12];
    NumberText(level, text);
    CopyCut(level_, text, sizeof level_);
    NumberLevel();
    RenameTag(tag);
    used_ = false;
}

void LineCursor::GiveRecordId(const char* xref) {
    valueLength_ = strnlen(tagText_, LineValueSize - 1);
    std::memcpy(value_, tagText_, valueLength_);
    value_[valueLength_] = '\0';
    valueText_ = value_;
    rawValueLength_ = 0;
    CopyCut(tag_, xref, sizeof tag_);
    tagText_ = tag_;
}

LineCursor::Shape LineCursor::SplitOther() {
    used_ = false;
    valueIsText_ = false;
    tagText_ = tag_;
    valueText_ = value_;
    if (served_.split && served_.split->shape == LineSplit::Shape::Faulty) return Faulty();
    level_[0] = tag_[0] = value_[0] = '\0';
    levelNumber_ = 0;
    valueLength_ = rawValueLength_ = 0;
    valueNeedsDecoding_ = false;
    // The words end at a zero byte or at the line's newline, which is only
    // ever its last byte. SplitLine finds the same words.
    const char* p = served_.text;
    const char* end = p + served_.textLength;
    if (end > p && end[-1] == '\n') --end;

    while (p < end && *p == ' ') ++p;
    size_t n = 0;
    while (p < end && *p != ' ') {
        if (n == LineLevelSize - 1) return Faulty();
        level_[n++] = *p++;
    }
    level_[n] = '\0';
    if (n == 0) return Shape::Blank;
    if (n == 1 && level_[0] >= '0' && level_[0] <= '9') levelNumber_ = uint16_t(level_[0] - '0');
    else NumberLevel();

    while (p < end && *p == ' ') ++p;
    // A tag has at most 23 characters; a cross-reference id may be as long
    // as the line (the buffer holds a whole line).
    n = 0;
    while (p < end && *p != ' ') tag_[n++] = *p++;
    tag_[n] = '\0';
    if (n > LineTagSize - 1 && tag_[0] != '@') return Faulty();

    while (p < end && *p == ' ') ++p;
    n = size_t(end - p);
    if (n > LineValueSize - 1) return Faulty();
    valueNeedsDecoding_ = LookAtValue<true>(value_, p, n);
    value_[n] = '\0';
    valueLength_ = rawValueLength_ = n;
    rawValueAt_ = size_t(p - served_.text);
    if (!tag_[0]) return Faulty();
    return Shape::Line;
}

namespace {

// Copies n bytes and a terminating zero in whole 8-byte words: the source
// and the target have room for n + 1 bytes rounded up to a multiple of 8
// (the line buffer, the tag and the value fields do).
void CopyWords(char* to, const char* from, size_t n) {
    for (size_t i = 0; i <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        std::memcpy(to + i, &v, 8);
    }
    to[n] = '\0';
}

}  // namespace

void LineCursor::OwnValue() {
    if (valueText_ == value_) return;
    CopyWords(value_, valueText_, valueLength_);
    valueText_ = value_;
}

LineCursor::Shape LineCursor::Faulty() {
    level_[0] = tag_[0] = value_[0] = '\0';
    levelNumber_ = 0;
    valueLength_ = rawValueLength_ = 0;
    valueNeedsDecoding_ = false;
    return Shape::Faulty;
}

// The lines of a GEDCOM 7 file differ from those of GEDCOM 5.5 in a few
// spellings, turned here into what the readers know:
// - a pointer to @VOID@ means "no pointer": the line and its sub-lines are
//   dropped without a trace, so no link to nowhere is made;
// - a value that begins with "@@" begins with one '@', and is text, never a
//   pointer;
// - a shared note record '0 @N1@ SNOTE text' is read as '0 @N1@ NOTE text',
//   and a pointer 'n SNOTE @N1@' as 'n NOTE @N1@'.
bool LineCursor::ApplyVersion7Rules() {
    const uint16_t level = LevelNumber();
    if (voidLevel_ >= 0) {
        if (level > voidLevel_) return false;
        voidLevel_ = -1;
    }
    if (valueText_[0] == '@') {
        if (std::strcmp(valueText_, "@VOID@") == 0) {
            static const char* const pointerTags[] = {"FAMC", "FAMS", "HUSB", "WIFE", "CHIL", "ASSO",
                                                      "SOUR", "REPO", "NOTE", "SNOTE"};
            for (const char* tag : pointerTags) {
                if (TagIs(tag)) {
                    voidLevel_ = level;
                    return false;
                }
            }
        } else if (valueText_[1] == '@') {
            OwnValue();
            std::memmove(value_, value_ + 1, std::strlen(value_));
            valueIsText_ = true;
        }
    }
    if (TagIs("SNOTE")) {
        RenameTag("NOTE");
    } else if (tagText_[0] == '@' && std::strcmp(level_, "0") == 0 && std::strncmp(valueText_, "SNOTE", 5) == 0 &&
               (valueText_[5] == '\0' || valueText_[5] == ' ')) {
        OwnValue();
        std::memmove(value_, value_ + 1, std::strlen(value_));
        // The note's own text follows "NOTE ", and its "@@" escape is undone
        // as in any other value.
        if (value_[4] == ' ' && value_[5] == '@' && value_[6] == '@')
            std::memmove(value_ + 5, value_ + 6, std::strlen(value_ + 5));
    }
    return true;
}

bool LineCursor::ReadFirstWords() {
    char* fields[2] = {level_, tag_};
    const size_t caps[2] = {LineLevelSize - 1, LineTagSize - 1};
    level_[0] = tag_[0] = '\0';
    tagText_ = tag_;
    served_ = GedcomFile::ServedLine{raw_.get(), 0, nullptr, nullptr};
    int word = 0;
    size_t length = 0;
    bool inWord = false, tooLong = false;
    auto endWord = [&] {
        fields[word][length] = '\0';
        if (tooLong) std::strcpy(fields[word], "#");
        ++word;
        length = 0;
        inWord = tooLong = false;
    };
    while (word < 2 && input_.ReadLine(raw_.get(), RawLineSize)) {
        for (const char* p = raw_.get(); *p && word < 2; ++p) {
            if (std::isspace(static_cast<unsigned char>(*p))) {
                if (inWord) endWord();
                continue;
            }
            inWord = true;
            if (length < caps[word]) fields[word][length++] = *p;
            else tooLong = true;
        }
    }
    if (inWord && word < 2) endWord();
    NumberLevel();
    return word > 0;
}

void LineCursor::Rewind() {
    input_.Rewind();
    atEnd_ = false;
    voidLevel_ = -1;
    for (LookAheadAnswer& a : lookAheadAnswers_) a = LookAheadAnswer{};
    lookAheadNext_ = 0;
}

LineCursor::LookAheadResult LineCursor::LookAhead(const char* tag, uint16_t level, uint32_t lineNumber) {
    // A search from an earlier line answers for this one as long as the
    // reader has not yet read the line that answer rests on: the lines
    // between hold no such tag.
    const bool deeper = LevelNumber() > level;
    const uint32_t here = lineNumber;
    for (const LookAheadAnswer& a : lookAheadAnswers_) {
        if (deeper && a.untilLine != 0 && a.level == level && here >= a.fromLine && here < a.untilLine &&
            std::strcmp(a.tag, tag) == 0)
            return a.found ? LookAheadResult::Found : LookAheadResult::NotFound;
    }

    int64_t position = 0;
    if (!input_.GetPos(position)) return LookAheadResult::PositionUnknown;

    bool found = false;
    bool stopped = false;
    if (deeper) {
        // The lines are read into a buffer of their own: Raw() keeps the
        // current line.
        char ahead[RawLineSize];
        while (!found && input_.ReadLine(ahead, sizeof ahead)) {
            ++lineNumber;
            char first[32] = "", second[32] = "";
            const char* p = ahead;
            char* words[2] = {first, second};
            for (char* word : words) {
                while (*p == ' ' || *p == '\t') ++p;
                size_t n = 0;
                while (*p && *p != ' ' && *p != '\t' && *p != '\n') {
                    if (n < 31) word[n++] = *p;
                    ++p;
                }
                word[n] = '\0';
            }
            if (!first[0]) continue;                   // a blank line
            if (std::strcmp(second, tag) == 0) found = true;
            if (static_cast<uint16_t>(std::atoi(first)) <= level) {
                stopped = true;
                break;
            }
        }
    }
    // Kept unless the input could not be read to its end.
    if (deeper && (found || stopped || input_.AtEnd())) {
        LookAheadAnswer& a = lookAheadAnswers_[lookAheadNext_];
        lookAheadNext_ = (lookAheadNext_ + 1) % LookAheadAnswers;
        CopyCut(a.tag, tag, sizeof a.tag);
        a.level = level;
        a.found = found;
        a.fromLine = here;
        a.untilLine = found || stopped ? lineNumber : UINT32_MAX;
    }

    if (!input_.SetPos(position)) return LookAheadResult::PositionNotRestored;
    return found ? LookAheadResult::Found : LookAheadResult::NotFound;
}
