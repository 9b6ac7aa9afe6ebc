// Source citations (_tmp-SC.dat) and repository citations (_tmp-RC.dat).
// Neither file is sorted: a citation's number is its line position.

#include <cstdio>
#include <cstring>
#include <string>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

using readers::TagIs;

namespace {
constexpr size_t CitationListChars = 270;
constexpr size_t CitationIdChars = 7;   // "S" and up to six digits
}  // namespace

// A SOUR or REPO line that carries text instead of a pointer becomes the
// first note line of its citation: one level deeper, tagged NOTE, pending.
static void TurnIntoNoteLine(GedcomParser& parser, uint16_t startLevel) {
    CopyCut(parser.lineLevel, std::to_string(unsigned(startLevel) + 1).c_str(), sizeof parser.lineLevel);
    std::strcpy(parser.lineTag, "NOTE");
    parser.lineUsed = false;
}

void GedcomParser::ReadSourceCitation(char* citationList) {
    char id[16];
    id[0] = 'S';
    NumberText(Counters.Citations, id + 1);
    const size_t length = std::strlen(citationList);
    // A full list drops the citation without a trace. An id longer than the
    // usual seven characters is never cut to fit: a cut id would name
    // another citation.
    if (owner.Options.ExcludeSources || length + CitationIdChars > CitationListChars ||
        length + std::strlen(id) > CitationListChars) {
        SkipSubRecord(false);
        return;
    }
    const uint16_t start = CurrentLevel();
    AppendCut(citationList, CitationListChars, id);
    ++Counters.Citations;

    char source[RecordIdSize] = "";
    char noteId[RecordIdSize] = "";
    char page[249] = "";
    char eventType[16] = "";
    char role[16] = "";
    char quality[2] = "";
    char entryDate[91] = "";
    char text[1200] = "";
    readers::OwnerNote note;

    if (ValueIsPointer()) {
        CopyCut(source, RecordIdOf(lineValue), sizeof source);
        lineUsed = true;
    } else {
        TurnIntoNoteLine(*this, start);
    }

    while (true) {
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        const char* tag = lineTag;
        if (TagIs(tag, "PAGE")) {
            GatherText(page, sizeof page, true);
        } else if (TagIs(tag, "EVEN")) {
            GatherText(eventType, sizeof eventType, true);
        } else if (TagIs(tag, "ROLE")) {
            GatherText(role, sizeof role, true);
        } else if (TagIs(tag, "QUAY")) {
            GatherText(quality, sizeof quality, true);
        } else if (TagIs(tag, "DATE")) {
            GatherText(entryDate, sizeof entryDate, true);
        } else if (TagIs(tag, "DATA")) {
            lineUsed = true;
        } else if (TagIs(tag, "TEXT")) {
            GatherText(text, sizeof text, true);
        } else if (TagIs(tag, "NOTE")) {
            note.Gather(*this, noteId);
        } else if (InList(tag, "OBJE")) {
            SkipSubRecord(false);
        } else if (tag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Source Cit");
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return;
        if (endOfFile) break;
    }
    if (owner.FatalFlag) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    using C = CitationColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Source>(source), Cell<C::Note>(noteId), Cell<C::Page>(page),
                                 Cell<C::EventType>(eventType), Cell<C::Role>(role), Cell<C::Quality>(quality),
                                 Cell<C::EntryDate>(entryDate), Cell<C::Text>(text)});
}

void GedcomParser::ReadRepositoryCitation(char* numberOut) {
    if (owner.Options.ExcludeRepositories || owner.Options.ExcludeSources) {
        SkipSubRecord(false);
        return;
    }
    const uint16_t start = CurrentLevel();
    std::snprintf(numberOut, 8, "%u", unsigned(Counters.RepoCitations));
    ++Counters.RepoCitations;

    char repository[RecordIdSize] = "";
    char noteId[RecordIdSize] = "";
    char callNumber[121] = "";
    char mediaType[51] = "";
    readers::OwnerNote note;

    if (ValueIsPointer()) {
        CopyCut(repository, RecordIdOf(lineValue), sizeof repository);
        lineUsed = true;
    } else {
        TurnIntoNoteLine(*this, start);
    }

    while (true) {
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        const char* tag = lineTag;
        if (TagIs(tag, "CALN")) {
            GatherText(callNumber, sizeof callNumber, true);
        } else if (TagIs(tag, "MEDI")) {
            GatherText(mediaType, sizeof mediaType, true);
        } else if (TagIs(tag, "NOTE")) {
            note.Gather(*this, noteId);
        } else if (tag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Repostory Cit");
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return;
        if (endOfFile) break;
    }
    if (owner.FatalFlag) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    using C = RepoCitationColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Repository>(repository), Cell<C::Note>(noteId),
                                 Cell<C::CallNumber>(callNumber), Cell<C::Media>(mediaType)});
}
