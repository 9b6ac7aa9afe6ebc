// Source citations (_tmp-SC.dat) and repository citations (_tmp-RC.dat).
// Neither file is sorted: a citation's number is its line position.

#include <cstdio>
#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {
constexpr size_t CitationListChars = 270;
constexpr size_t CitationIdChars = 7;   // "S" and up to six digits

// The handlers of a source citation's sub-lines, in the order they are
// tested; worked out once per distinct tag (GedcomParser::citationBranches_).
enum class CitationBranch : uint8_t { Page, Event, Role, Quality, Date, Data, Text, Note, Skipped, Other };

uint8_t ClassifyCitationLine(const char* tag) {
    auto is = [tag](const char* name) { return std::strcmp(tag, name) == 0; };
    CitationBranch b = CitationBranch::Other;
    if (is("PAGE")) b = CitationBranch::Page;
    else if (is("EVEN")) b = CitationBranch::Event;
    else if (is("ROLE")) b = CitationBranch::Role;
    else if (is("QUAY")) b = CitationBranch::Quality;
    else if (is("DATE")) b = CitationBranch::Date;
    else if (is("DATA")) b = CitationBranch::Data;
    else if (is("TEXT")) b = CitationBranch::Text;
    else if (is("NOTE")) b = CitationBranch::Note;
    else if (GedcomParser::InList(tag, "OBJE")) b = CitationBranch::Skipped;
    return static_cast<uint8_t>(b);
}
}  // namespace

void GedcomParser::ReadSourceCitation(char* citationList) {
    char id[16];
    id[0] = 'S';
    const char* const digits = citationNumbers_.Of(Counters.Citations);
    const size_t idLength = 1 + citationNumbers_.Length();
    std::memcpy(id + 1, digits, idLength);   // the digits and their terminator
    const size_t length = std::strlen(citationList);
    // A full list drops the citation without a trace. An id longer than the
    // usual seven characters is never cut to fit: a cut id would name
    // another citation.
    if (owner_.Options.ExcludeSources || length + CitationIdChars > CitationListChars ||
        length + idLength > CitationListChars) {
        SkipSubRecord(false);
        return;
    }
    const uint16_t start = line_.LevelNumber();
    AppendCut(citationList, CitationListChars, id);
    ++Counters.Citations;

    // Terminated texts, made empty by their terminators alone.
    char source[RecordIdSize], noteId[RecordIdSize], page[249], eventType[16], role[16], quality[2];
    char entryDate[91], text[1200];
    source[0] = noteId[0] = page[0] = eventType[0] = role[0] = quality[0] = entryDate[0] = text[0] = '\0';
    OwnerNote note;

    if (ValueIsPointer()) {
        CopyCut(source, PointerIdOf(), sizeof source);
        line_.MarkUsed();
    } else {
        // A citation that carries text instead of a pointer: that text is
        // the citation's first note line.
        line_.Recast(unsigned(start) + 1, "NOTE");
    }

    auto handleLine = [&] {
        switch (static_cast<CitationBranch>(citationBranches_.Get(line_.Tag(), ClassifyCitationLine))) {
        case CitationBranch::Page:
            GatherText(page, sizeof page, true);
            break;
        case CitationBranch::Event:
            GatherText(eventType, sizeof eventType, true);
            break;
        case CitationBranch::Role:
            GatherText(role, sizeof role, true);
            break;
        case CitationBranch::Quality:
            GatherText(quality, sizeof quality, true);
            break;
        case CitationBranch::Date:
            GatherText(entryDate, sizeof entryDate, true);
            break;
        case CitationBranch::Data:
            line_.MarkUsed();
            break;
        case CitationBranch::Text:
            GatherText(text, sizeof text, true);
            break;
        case CitationBranch::Note:
            note.Gather(*this, noteId);
            break;
        case CitationBranch::Skipped:
            SkipSubRecord(false);
            break;
        case CitationBranch::Other:
            IgnoreLine("Source Cit");
            break;
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    using C = CitationColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Source>(source), Cell<C::Note>(noteId), Cell<C::Page>(page),
                                 Cell<C::EventType>(eventType), Cell<C::Role>(role), Cell<C::Quality>(quality),
                                 Cell<C::EntryDate>(entryDate), Cell<C::Text>(text)});
}

void GedcomParser::ReadRepositoryCitation(char* numberOut) {
    if (owner_.Options.ExcludeRepositories || owner_.Options.ExcludeSources) {
        SkipSubRecord(false);
        return;
    }
    const uint16_t start = line_.LevelNumber();
    std::snprintf(numberOut, 8, "%u", unsigned(Counters.RepoCitations));
    ++Counters.RepoCitations;

    char repository[RecordIdSize] = "";
    char noteId[RecordIdSize] = "";
    char callNumber[121] = "";
    char mediaType[51] = "";
    OwnerNote note;

    if (ValueIsPointer()) {
        CopyCut(repository, PointerIdOf(), sizeof repository);
        line_.MarkUsed();
    } else {
        line_.Recast(unsigned(start) + 1, "NOTE");   // text: the first note line
    }

    auto handleLine = [&] {
        if (line_.TagIs("CALN")) {
            GatherText(callNumber, sizeof callNumber, true);
        } else if (line_.TagIs("MEDI")) {
            GatherText(mediaType, sizeof mediaType, true);
        } else if (line_.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else {
            IgnoreLine("Repostory Cit");
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    using C = RepoCitationColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Repository>(repository), Cell<C::Note>(noteId),
                                 Cell<C::CallNumber>(callNumber), Cell<C::Media>(mediaType)});
}
