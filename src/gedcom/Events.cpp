// Events and attributes of individuals and families: one line of
// _tmp-Ev.dat per event, numbered by its position in that file.

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "gedcom/DateValues.h"
#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {

// The index of a tag is its event code.
constexpr int EventTagCount = 56;
const char* const EventTagTable[EventTagCount] = {
    "UNK",  "BIRT", "BAPM", "CHR",  "DEAT", "BURI", "CREM", "PROB", "MARR", "MARB", "MARC", "MARL",
    "MARS", "ANUL", "CENS", "DIV",  "DIVF", "ENGA", "CAST", "DSCR", "EDUC", "IDNO", "NATI", "NCHI",
    "NMR",  "OCCU", "PROP", "RELI", "RESI", "SSN",  "TITL", "ADOP", "BARM", "BASM", "BLES", "CHRA",
    "CONF", "FCOM", "ORDN", "NATU", "EMIG", "IMMI", "WILL", "GRAD", "RETI", "EVEN", "NOTE", "BAPL",
    "CONL", "ENDL", "SLGC", "SLGS", "HIST", "MILI", "MDCL", "DEG",
};

constexpr int ResidenceCode = 28;
constexpr int AdoptionCode = 31;
constexpr size_t EventIdChars = 7;

// The line of one event while it is read; sizes hold the column limits.
struct EventLine {
    char code[5] = "";
    char description[181] = "";
    char date[36] = "";
    char place[121] = "";
    char address[351] = "";
    char age[13] = "";
    char agency[121] = "";
    char cause[91] = "";
    char husbandAge[13] = "";
    char wifeAge[13] = "";
    char status[11] = "";
    char temple[5] = "";
    char noteId[RecordIdSize] = "";
    char citations[271] = "";
};

// The handlers of an event's sub-lines, in the order ReadEvent tests them.
// Which one a line takes depends on its tag alone, so it is worked out once
// per distinct tag (GedcomParser::eventBranches).
enum class EventBranch : uint8_t {
    Type, Date, Place, Address, Age, Agency, Cause, Note, Citation, Status, Temple, Spouse, Skipped, Other
};

uint8_t ClassifyEventLine(const char* tag) {
    using P = GedcomParser;
    auto is = [tag](const char* name) { return std::strcmp(tag, name) == 0; };
    EventBranch b = EventBranch::Other;
    if (is("TYPE")) b = EventBranch::Type;
    else if (is("DATE")) b = EventBranch::Date;
    else if (is("PLAC")) b = EventBranch::Place;
    else if (P::InList(tag, "ADDR,PHON")) b = EventBranch::Address;
    else if (is("AGE")) b = EventBranch::Age;
    else if (is("AGNC")) b = EventBranch::Agency;
    else if (is("CAUS")) b = EventBranch::Cause;
    else if (is("NOTE")) b = EventBranch::Note;
    else if (is("SOUR")) b = EventBranch::Citation;
    else if (is("STAT")) b = EventBranch::Status;
    else if (is("TEMP")) b = EventBranch::Temple;
    else if (is("HUSB") || is("WIFE")) b = EventBranch::Spouse;
    else if (P::InList(tag, "OBJE,ADOP,FAMC,CHAN,QUAY")) b = EventBranch::Skipped;
    return static_cast<uint8_t>(b);
}

// The event code of the tag of an event's first line.
uint8_t EventLineCode(const char* tag) {
    return static_cast<uint8_t>(GedcomParser::InList(tag, "ADDR,PHON") ? ResidenceCode
                                                                         : GedcomParser::EventTagCode(tag));
}

}  // namespace

namespace {
// A tag of at most four characters as one number, its bytes in order and
// zero-filled; 0 for a longer tag, which names no event.
uint32_t PackedTag(const char* tag) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        if (tag[i] == '\0') return packed;
        packed |= uint32_t(static_cast<unsigned char>(tag[i])) << (8 * i);
    }
    return tag[4] == '\0' ? packed : 0;
}
}  // namespace

int GedcomParser::EventTagCode(const char* tag) {
    static const auto packedTable = [] {
        struct Table {
            uint32_t tags[EventTagCount];
        } table{};
        for (int code = 0; code < EventTagCount; ++code) table.tags[code] = PackedTag(EventTagTable[code]);
        return table;
    }();
    const uint32_t packed = PackedTag(tag);
    if (packed == 0) return 0;
    for (int code = 0; code < EventTagCount; ++code)
        if (packedTable.tags[code] == packed) return code;
    return 0;
}

void GedcomParser::JoinEventList(EventListEntry* list, char* target, size_t targetMaxChars) {
    const int count = eventCount < EventListSize ? eventCount : EventListSize;
    // An exchange sort, not a stable one: entries with equal keys end in the
    // order these exchanges leave them in (5a 3 5b 1 gives 1 3 5b 5a).
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (list[j].sortKey < list[i].sortKey) std::swap(list[i], list[j]);
    for (int i = 0; i < count; ++i) {
        const size_t length = std::strlen(target);
        if (length + EventIdChars > targetMaxChars) break;
        AppendCut(target, targetMaxChars, list[i].id);
    }
}

void GedcomParser::ReadEvent(bool isAttribute, char* entryId, int32_t& sortKey, bool countFlag,
                             bool summaryFlag) {
    const uint16_t level = line.LevelNumber();
    if (eventCount >= EventListSize) {
        SkipSubRecord(false);
        return;
    }
    if (countFlag) ++eventCount;

    sortKey = 0;
    char id[16];
    id[0] = 'E';
    NumberText(Counters.Events, id + 1);
    CopyCut(entryId, id, EventIdChars + 1);
    ++Counters.Events;

    EventLine ev;
    const int code = eventCodes.Get(line.Tag(), EventLineCode);
    char codeText[12];
    NumberText(unsigned(code), codeText);
    CopyCut(ev.code, codeText, sizeof ev.code);
    OwnerNote note;

    if (isAttribute) {
        std::unique_ptr<char[]> text(new char[NoteTextSize]);
        text[0] = '\0';
        GatherText(text.get(), NoteTextSize, true);
        if (std::strlen(text.get()) < sizeof ev.description) {
            CopyCut(ev.description, text.get(), sizeof ev.description);
        } else {
            // Too long for the description: the value becomes the event's
            // note, whole. The note limit and Exclude Notes apply to NOTE
            // lines only.
            AppendCut(note.Text(), size_t(MaxNoteLimit), text.get());
        }
    } else if (line.TagIs("NOTE")) {
        note.Gather(*this, ev.noteId);
    } else if (InList(line.Tag(), "ADDR,PHON")) {
        GatherAddress(ev.address, sizeof ev.address - 1);
    } else {
        line.MarkUsed();
    }
    if (owner.FatalFlag) return;

    auto handleLine = [&] {
        switch (static_cast<EventBranch>(eventBranches.Get(line.Tag(), ClassifyEventLine))) {
        case EventBranch::Type:
            if (ev.description[0] != '\0' && line.Value()[0] != '\0') {
                // The type goes in front of the attribute's own text.
                char earlier[sizeof ev.description];
                std::strcpy(earlier, ev.description);
                ev.description[0] = '\0';
                GatherText(ev.description, sizeof ev.description, false);
                AppendCut(ev.description, sizeof ev.description - 1, ": ");
                AppendCut(ev.description, sizeof ev.description - 1, earlier);
            } else {
                GatherText(ev.description, sizeof ev.description, false);
            }
            break;
        case EventBranch::Date: {
            if (gedcom7Input && line.Value()[0] == '\0') {
                // GEDCOM 7 writes a date that is only words as a DATE without
                // a value and a PHRASE under it: the phrase is the date.
                ReadDatePhrase(ev.date, sizeof ev.date);
                if (owner.FatalFlag) return;
            } else {
                StripDateEscape(line.ValueBuffer());
                AppendCut(ev.date, sizeof ev.date - 1, line.Value());
                line.MarkUsed();
            }
            char year[8] = "";
            sortKey = DateSortKey(ev.date, year, dateWords);
            if (summaryFlag && year[0] != '\0') {
                if (InList(ev.code, "1,2,3")) CopyCut(birthYear, year, sizeof birthYear);
                if (InList(ev.code, "4,5,6,7")) CopyCut(deathYear, year, sizeof deathYear);
            }
            break;
        }
        case EventBranch::Place:
            GatherPlace(ev.place, sizeof ev.place - 1);
            break;
        case EventBranch::Address:
            GatherAddress(ev.address, sizeof ev.address - 1);
            break;
        case EventBranch::Age:
            GatherText(ev.age, sizeof ev.age, true);
            break;
        case EventBranch::Agency:
            GatherText(ev.agency, sizeof ev.agency, true);
            break;
        case EventBranch::Cause:
            GatherText(ev.cause, sizeof ev.cause, true);
            break;
        case EventBranch::Note:
            note.Gather(*this, ev.noteId);
            break;
        case EventBranch::Citation:
            ReadSourceCitation(ev.citations);
            break;
        case EventBranch::Status:
            GatherText(ev.status, sizeof ev.status, true);
            break;
        case EventBranch::Temple:
            GatherText(ev.temple, sizeof ev.temple, true);
            break;
        case EventBranch::Spouse: {
            // The age of a spouse stands on the line that follows HUSB or WIFE.
            const bool husband = line.TagIs("HUSB");
            char* age = husband ? ev.husbandAge : ev.wifeAge;
            const size_t ageChars = husband ? sizeof ev.husbandAge - 1 : sizeof ev.wifeAge - 1;
            line.MarkUsed();
            if (!ReadNextLine()) return;
            if (line.TagIs("AGE")) {
                AppendCut(age, ageChars, line.Value());
                line.MarkUsed();
            }
            break;
        }
        case EventBranch::Skipped:
            if (line.TagIs("FAMC") && code == AdoptionCode) {
                AppendCut(adoptiveFamily, sizeof adoptiveFamily - 1, PointerIdOf());
                line.MarkUsed();
            } else {
                SkipSubRecord(false);
            }
            break;
        case EventBranch::Other:
            IgnoreLine("Event");
            break;
        }
    };
    if (!ReadSubLines(level, handleLine)) return;

    if (!note.Flush(*this, ev.noteId) || owner.FatalFlag) return;
    using C = EventColumn;
    WriteColumns(ColumnValues<C>{
        Cell<C::Code>(ev.code), Cell<C::Description>(ev.description), Cell<C::Date>(ev.date), Cell<C::Place>(ev.place),
        Cell<C::Address>(ev.address), Cell<C::Age>(ev.age), Cell<C::Agency>(ev.agency), Cell<C::Cause>(ev.cause),
        Cell<C::HusbandAge>(ev.husbandAge), Cell<C::WifeAge>(ev.wifeAge), Cell<C::Status>(ev.status),
        Cell<C::Temple>(ev.temple), Cell<C::Note>(ev.noteId), Cell<C::Citations>(ev.citations)});
}

void GedcomParser::ReadDatePhrase(char* date, size_t size) {
    const uint16_t level = line.LevelNumber();
    line.MarkUsed();
    ReadSubLines(level, [&] {
        if (line.TagIs("PHRASE")) GatherText(date, size, true);
        else IgnoreLine("Event");
    });
}
