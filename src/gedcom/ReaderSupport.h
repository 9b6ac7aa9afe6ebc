#pragma once
// What the record readers share besides the parser: the notes one owner
// gathers.

#include <memory>
#include <string>

#include "gedcom/GedcomParser.h"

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
