// Value helpers shared by the record readers: continuation lines, addresses,
// places, notes inside records and record ids.
#include <cstdio>
#include <cstring>

#include "gedcom/DateValues.h"
#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {

size_t MaxNoteChars(const RunContext& owner) {
    int n = owner.Options.MaxNoteChars;
    if (n < 0) n = 0;
    if (n > MaxNoteLimit) n = MaxNoteLimit;
    return static_cast<size_t>(n);
}

// InList(tag, "CONT,CONC"), asked after every line of a gathered value:
// a tag that begins with a character the list lacks (most tags) is told at
// once, without a search.
bool InContinuationList(const char* tag) {
    switch (tag[0]) {
    case 'C': case 'O': case 'N': case 'T': case ',': case '\0':
        return GedcomParser::InList(tag, "CONT,CONC");
    default:
        return false;
    }
}

// What the lines of an address are, by their tag alone (worked out once per
// distinct tag, GedcomParser::addressTags_): bits of AddressTag, and the
// label a part of the address gets (AddressLabels, 0 for none).
enum AddressTag : uint8_t { SiblingPart = 1, Continuation = 2, Change = 4, LabelShift = 3 };
const char* const AddressLabels[] = {nullptr, "", "Ph: ", "Fax: ", "Email: "};

uint8_t ClassifyAddressTag(const char* tag) {
    using P = GedcomParser;
    unsigned label = 0;
    if (P::InList(tag, "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY_NAME") || std::strcmp(tag, "LOCA") == 0) label = 1;
    else if (P::InList(tag, "PHON")) label = 2;
    else if (P::InList(tag, "_FAX")) label = 3;
    else if (P::InList(tag, "_EMAIL")) label = 4;
    return static_cast<uint8_t>((P::InList(tag, "PHON_EMAIL_FAX") ? SiblingPart : 0) |
                                (InContinuationList(tag) ? Continuation : 0) |
                                (P::InList(tag, "CHAN") ? Change : 0) | (label << LabelShift));
}

}  // namespace

void GedcomParser::GatherText(char* field, size_t size, bool onlyOnce) {
    if (size == 0) return;
    if (field[0] && onlyOnce) {
        SkipSubRecord(true);
        return;
    }
    FieldAppender text(field, size - 1);
    if (field[0] && line_.Value()[0]) text.Append(", ");
    if (line_.AtEnd()) return;
    for (;;) {
        if (line_.Value()[0] && line_.Value()[0] != '\r') text.Append(line_.Value());
        line_.MarkUsed();
        if (!ReadNextLine()) return;
        if (!InContinuationList(line_.Tag())) return;
        if (line_.Value()[0] && (line_.TagIs("CONT") || owner_.Options.SpaceBeforeConc)) text.Append(" ");
        if (line_.AtEnd()) return;
    }
}

void GedcomParser::GatherAddress(char* field, size_t size) {
    const uint16_t start = line_.LevelNumber();
    bool first = true;
    for (;; first = false) {
        if (line_.AtEnd()) return;
        if (line_.IsUsed() && !ReadNextLine()) return;
        const bool deeper = line_.LevelNumber() > start;
        const unsigned kind = addressTags_.Get(line_.Tag(), ClassifyAddressTag);
        if (!deeper && !first && !(kind & SiblingPart)) return;

        if (kind & Continuation) {
            if (field[0]) {
                if (line_.TagIs("CONT") || owner_.Options.SpaceBeforeConc) AppendCut(field, size, " ");
                AppendCut(field, size, line_.Value());
            }
            line_.MarkUsed();
            continue;
        }
        if (const char* label = AddressLabels[kind >> LabelShift]) {
            if (field[0]) AppendCut(field, size, ", ");
            AppendCut(field, size, label);
            AppendCut(field, size, line_.Value());
            line_.MarkUsed();
        } else if (kind & Change) {
            SkipSubRecord(false);
        } else if (deeper) {
            WarnIgnoredRecord("Address");
            if (owner_.FatalFlag) return;
            SkipSubRecord(true);
        } else if (first) {
            line_.MarkUsed();        // the caller's own line, whatever its tag
        } else {
            return;
        }
        if (owner_.FatalFlag) return;
    }
}

void GedcomParser::GatherPlace(char* field, size_t size) {
    const uint16_t start = line_.LevelNumber();
    AppendCut(field, size, line_.Value());
    line_.MarkUsed();
    auto handleLine = [&] {
        if (InContinuationList(line_.Tag())) {
            if (line_.TagIs("CONT") || owner_.Options.SpaceBeforeConc) AppendCut(field, size, " ");
            AppendCut(field, size, line_.Value());
            line_.MarkUsed();
        } else if (InList(line_.Tag(), "FORM,SOUR,NOTE")) {
            SkipSubRecord(false);
        } else {
            WarnIgnoredRecord("Place");
            if (!owner_.FatalFlag) SkipSubRecord(true);
        }
    };
    if (!ReadSubLines(start, handleLine)) return;
    TidyPlace(field, size);
}

void GedcomParser::TidyPlace(char* field, size_t size) {
    const size_t original = std::strlen(field);
    const char* begin = field;
    const char* end = field + original;
    auto trimmed = [](char c) { return c == ' ' || c == ',' || c == '-'; };
    while (begin < end && trimmed(*begin)) ++begin;
    while (end > begin && trimmed(end[-1])) --end;
    if (size_t(end - begin) > LineValueSize) end = begin + LineValueSize;
    if (begin == field && end == field + original && original <= size) {
        // Most places need no change: nothing to trim, each comma followed
        // by a space already.
        const char* comma = field;
        while ((comma = static_cast<const char*>(std::memchr(comma, ',', size_t(end - comma)))) != nullptr &&
               comma[1] == ' ')
            ++comma;
        if (!comma) return;
    }

    // One pass from the left: a space goes after each comma that lacks one,
    // for the commas met while the place (its spaces added so far included)
    // has not grown past the length of the untrimmed text; the first comma
    // always gets its space. At most size characters are kept.
    char result[2 * LineValueSize + 2];
    const size_t keep = size < sizeof result - 1 ? size : sizeof result - 1;
    size_t length = 0;     // of the whole tidied text, kept or not
    bool spacing = true;
    for (const char* p = begin; p < end && length < keep; ++p) {
        result[length++] = *p;
        if (*p != ',' || !spacing) continue;
        const size_t position = length;
        const char next = p + 1 < end ? p[1] : '\0';
        if (next != ' ') {
            if (length < keep) result[length] = ' ';
            ++length;
        }
        spacing = position < original;
    }
    if (length > keep) length = keep;
    std::memcpy(field, result, length);
    field[length] = '\0';
}

bool GedcomParser::GatherNote(char* noteRef, char* noteText) {
    if (owner_.Options.ExcludeNotes) {
        SkipSubRecord(false);
        return false;
    }
    if (ValueIsPointer()) {
        if (noteText[0]) {
            SkipSubRecord(true);        // a pointer after note text is not taken
            return false;
        }
        CopyCut(noteRef, PointerIdOf(), RecordIdSize);
        line_.MarkUsed();
        ReadNextLine();
        return false;
    }
    FieldAppender note(noteText, MaxNoteChars(owner_));
    if (noteText[0]) note.Append("\r");
    if (line_.AtEnd()) return noteText[0] != '\0';
    for (;;) {
        if (line_.Value()[0]) note.Append(line_.Value());
        line_.MarkUsed();
        if (!ReadNextLine()) break;
        if (!InContinuationList(line_.Tag())) break;
        if (!line_.Value()[0])
            note.Append("\r");
        else if (note.Last() != '\r' && (line_.TagIs("CONT") || owner_.Options.SpaceBeforeConc))
            note.Append(" ");
        if (line_.AtEnd()) break;
    }
    return noteText[0] != '\0';
}

bool GedcomParser::FlushNote(char* noteRef, const char* noteText) {
    static_assert(RecordIdSize >= 11, "a note id is up to ten digits");
    NumberText(unsigned(NextNoteId), noteRef);
    ++NextNoteId;
    ++Counters.Notes;
    if (!WriteColumns(ColumnValues<NoteColumn>{Cell<NoteColumn::Id>(noteRef), Cell<NoteColumn::Text>(noteText)}))
        return false;
    return noteText[0] != '\0';
}

bool GedcomParser::IsPointer(const char* value) { return IsPointer(std::string_view(value)); }

bool GedcomParser::IsPointer(std::string_view value) {
    const size_t n = value.size();
    if (n == 0 || value[0] != '@' || value[n - 1] != '@') return false;
    // A long value with a blank cannot name a record: it is text.
    return n <= size_t(IdWidth) || value.find(' ') == std::string_view::npos;
}

char* GedcomParser::StripAt(char* text) {
    size_t skip = 0;
    while (text[skip] == '@') ++skip;
    size_t n = std::strlen(text + skip);
    std::memmove(text, text + skip, n + 1);
    while (n > 0 && (text[n - 1] == '@' || text[n - 1] == ' ')) text[--n] = '\0';
    return text;
}

char* GedcomParser::MakeRecordId(char* xref, const char* prefix) {
    StripAt(xref);
    size_t p = std::strlen(prefix);
    if (p > 0) {
        std::memmove(xref + p, xref, std::strlen(xref) + 1);
        std::memcpy(xref, prefix, p);
    }
    return xref;
}

void GedcomParser::StripDateEscape(char* text) {
    const char* at = DateAfterEscape(text);
    if (at != text) std::memmove(text, at, std::strlen(at) + 1);
}
