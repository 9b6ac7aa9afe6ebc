#pragma once
// What the record readers share besides the parser: the notes one owner
// gathers, and fields appended to line by line.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "gedcom/GedcomParser.h"

// A field appended to with its length kept, so that a text gathered line by
// line (a note of many continuation lines) is not measured again for every
// line. Each Append gives what GedcomParser::AppendCut gives: the field never
// holds more than maxChars characters.
class FieldAppender {
public:
    FieldAppender(char* field, size_t maxChars)
        : field_(field), maxChars_(maxChars), length_(field[0] != '\0' ? strnlen(field, maxChars) : 0) {}
    void Append(const char* text) {
        if (length_ >= maxChars_) return;
        // Most texts are short: those are copied without measuring them first.
        char* out = field_ + length_;
        size_t room = maxChars_ - length_;
        constexpr size_t ShortText = 16;
        if (room >= ShortText) {
            size_t i = 0;
            for (; i < ShortText && text[i] != '\0'; ++i) out[i] = text[i];
            length_ += i;
            if (i < ShortText) {
                out[i] = '\0';
                return;
            }
            out += i;
            text += i;
            room -= i;
        }
        const size_t n = strnlen(text, room);
        std::memcpy(out, text, n);
        out[n] = '\0';
        length_ += n;
    }
    // The field's last character ('\0' when empty); once the field is full
    // no append changes it anyway.
    char Last() const { return length_ > 0 ? field_[length_ - 1] : '\0'; }

private:
    char* const field_;
    const size_t maxChars_;
    size_t length_;   // strnlen(field_, maxChars_)
};

// The notes of one owner (a source, a repository, a citation, an event, a
// name, a child link or a family): a NOTE pointer lands in the owner's note
// column, note text is gathered here and written as a note line of its own
// when the owner ends.
class GedcomParser::OwnerNote {
public:
    // The text buffer (NoteTextSize bytes), created on first use.
    char* Text();
    bool HasText() const { return text_ && text_[0] != '\0'; }

    // Takes the current NOTE line for the owner whose note column is noteRef.
    void Gather(GedcomParser& parser, char* noteRef);

    // Writes gathered text (if any) as a new note line whose id goes into
    // noteRef, and empties the text. False after a write error.
    bool Flush(GedcomParser& parser, char* noteRef);

private:
    std::unique_ptr<char[]> text_;
    // The run-log entry of the NOTE pointer line that put its id into the
    // note column, kept until text of the same owner shows up.
    std::string pointerEntry_;
};
