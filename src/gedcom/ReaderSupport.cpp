#include "gedcom/ReaderSupport.h"

#include "run/Logs.h"

char* GedcomParser::OwnerNote::Text() {
    if (!text_) {
        // Only the terminator needs setting: the text is appended to with
        // its length taken each time.
        text_.reset(new char[NoteTextSize]);
        text_[0] = '\0';
    }
    return text_.get();
}

void GedcomParser::OwnerNote::Gather(GedcomParser& parser, char* noteRef) {
    if (!parser.owner_.Options.ExcludeNotes && parser.ValueIsPointer() && !HasText())
        parser.IgnoredLineEntry(pointerEntry_);
    parser.GatherNote(noteRef, Text());
}

bool GedcomParser::OwnerNote::Flush(GedcomParser& parser, char* noteRef) {
    if (!HasText()) return true;
    // A note pointer and note text of the same owner: the note column holds
    // one id, so one of the two loses its link. The text wins. A pointer met
    // after text is already dropped (and logged) when it is gathered, so the
    // outcome does not depend on the order of the lines; and the pointer's
    // note record is written anyway and may be linked from other owners,
    // while this text exists nowhere else. The dropped pointer line goes to
    // the run log like any other ignored line.
    if (noteRef[0] != '\0' && !pointerEntry_.empty()) AddLogEntry(pointerEntry_);
    pointerEntry_.clear();
    bool written = parser.FlushNote(noteRef, text_.get());
    text_[0] = '\0';
    return written;
}
