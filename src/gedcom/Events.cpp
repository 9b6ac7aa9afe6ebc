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

// The lines of one event while it is read, one method per kind of sub-line;
// each works on the parser's current line.
class GedcomParser::EventReader {
public:
    EventReader(GedcomParser& parser, int eventCode, int32_t& dateSortKey, bool summary)
        : p(parser), code(eventCode), sortKey(dateSortKey), summaryFlag(summary) {
        char codeText[12];
        NumberText(unsigned(code), codeText);
        CopyCut(ev.code, codeText, sizeof ev.code);
    }

    // The event's own line: its value is an attribute's text, a note, or an
    // address.
    void ReadFirstLine(bool isAttribute) {
        if (isAttribute) {
            std::unique_ptr<char[]> text(new char[NoteTextSize]);
            text[0] = '\0';
            p.GatherText(text.get(), NoteTextSize, true);
            if (std::strlen(text.get()) < sizeof ev.description) {
                CopyCut(ev.description, text.get(), sizeof ev.description);
            } else {
                // Too long for the description: the value becomes the event's
                // note, whole. The note limit and Exclude Notes apply to NOTE
                // lines only.
                AppendCut(note.Text(), size_t(MaxNoteLimit), text.get());
            }
        } else if (p.line.TagIs("NOTE")) {
            note.Gather(p, ev.noteId);
        } else if (InList(p.line.Tag(), "ADDR,PHON")) {
            p.GatherAddress(ev.address, sizeof ev.address - 1);
        } else {
            p.line.MarkUsed();
        }
    }

    // One line below the event's first.
    void HandleLine() {
        switch (static_cast<EventBranch>(p.eventBranches.Get(p.line.Tag(), ClassifyEventLine))) {
        case EventBranch::Type:
            ReadType();
            break;
        case EventBranch::Date:
            ReadDate();
            break;
        case EventBranch::Place:
            p.GatherPlace(ev.place, sizeof ev.place - 1);
            break;
        case EventBranch::Address:
            p.GatherAddress(ev.address, sizeof ev.address - 1);
            break;
        case EventBranch::Age:
            p.GatherText(ev.age, sizeof ev.age, true);
            break;
        case EventBranch::Agency:
            p.GatherText(ev.agency, sizeof ev.agency, true);
            break;
        case EventBranch::Cause:
            p.GatherText(ev.cause, sizeof ev.cause, true);
            break;
        case EventBranch::Note:
            note.Gather(p, ev.noteId);
            break;
        case EventBranch::Citation:
            p.ReadSourceCitation(ev.citations);
            break;
        case EventBranch::Status:
            p.GatherText(ev.status, sizeof ev.status, true);
            break;
        case EventBranch::Temple:
            p.GatherText(ev.temple, sizeof ev.temple, true);
            break;
        case EventBranch::Spouse:
            ReadSpouseAge();
            break;
        case EventBranch::Skipped:
            if (p.line.TagIs("FAMC") && code == AdoptionCode) {
                AppendCut(p.adoptiveFamily, sizeof p.adoptiveFamily - 1, p.PointerIdOf());
                p.line.MarkUsed();
            } else {
                p.SkipSubRecord(false);
            }
            break;
        case EventBranch::Other:
            p.IgnoreLine("Event");
            break;
        }
    }

    // The event's line of _tmp-Ev.dat, after its note.
    void Write() {
        if (!note.Flush(p, ev.noteId) || p.owner.FatalFlag) return;
        using C = EventColumn;
        p.WriteColumns(ColumnValues<C>{
            Cell<C::Code>(ev.code), Cell<C::Description>(ev.description), Cell<C::Date>(ev.date),
            Cell<C::Place>(ev.place), Cell<C::Address>(ev.address), Cell<C::Age>(ev.age), Cell<C::Agency>(ev.agency),
            Cell<C::Cause>(ev.cause), Cell<C::HusbandAge>(ev.husbandAge), Cell<C::WifeAge>(ev.wifeAge),
            Cell<C::Status>(ev.status), Cell<C::Temple>(ev.temple), Cell<C::Note>(ev.noteId),
            Cell<C::Citations>(ev.citations)});
    }

private:
    void ReadType() {
        if (ev.description[0] != '\0' && p.line.Value()[0] != '\0') {
            // The type goes in front of the attribute's own text.
            char earlier[sizeof ev.description];
            std::strcpy(earlier, ev.description);
            ev.description[0] = '\0';
            p.GatherText(ev.description, sizeof ev.description, false);
            AppendCut(ev.description, sizeof ev.description - 1, ": ");
            AppendCut(ev.description, sizeof ev.description - 1, earlier);
        } else {
            p.GatherText(ev.description, sizeof ev.description, false);
        }
    }

    void ReadDate() {
        if (p.gedcom7Input && p.line.Value()[0] == '\0') {
            // GEDCOM 7 writes a date that is only words as a DATE without
            // a value and a PHRASE under it: the phrase is the date.
            p.ReadDatePhrase(ev.date, sizeof ev.date);
            if (p.owner.FatalFlag) return;
        } else {
            StripDateEscape(p.line.ValueBuffer());
            AppendCut(ev.date, sizeof ev.date - 1, p.line.Value());
            p.line.MarkUsed();
        }
        char year[8] = "";
        sortKey = DateSortKey(ev.date, year, p.dateWords);
        if (summaryFlag && year[0] != '\0') {
            if (InList(ev.code, "1,2,3")) CopyCut(p.birthYear, year, sizeof p.birthYear);
            if (InList(ev.code, "4,5,6,7")) CopyCut(p.deathYear, year, sizeof p.deathYear);
        }
    }

    // The age of a spouse stands on the line that follows HUSB or WIFE.
    void ReadSpouseAge() {
        const bool husband = p.line.TagIs("HUSB");
        char* age = husband ? ev.husbandAge : ev.wifeAge;
        const size_t ageChars = husband ? sizeof ev.husbandAge - 1 : sizeof ev.wifeAge - 1;
        p.line.MarkUsed();
        if (!p.ReadNextLine()) return;
        if (p.line.TagIs("AGE")) {
            AppendCut(age, ageChars, p.line.Value());
            p.line.MarkUsed();
        }
    }

    GedcomParser& p;
    const int code;
    int32_t& sortKey;
    const bool summaryFlag;
    EventLine ev;
    OwnerNote note;
};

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

    EventReader reader(*this, eventCodes.Get(line.Tag(), EventLineCode), sortKey, summaryFlag);
    reader.ReadFirstLine(isAttribute);
    if (owner.FatalFlag) return;
    if (!ReadSubLines(level, [&] { reader.HandleLine(); })) return;
    reader.Write();
}

void GedcomParser::ReadDatePhrase(char* date, size_t size) {
    const uint16_t level = line.LevelNumber();
    line.MarkUsed();
    ReadSubLines(level, [&] {
        if (line.TagIs("PHRASE")) GatherText(date, size, true);
        else IgnoreLine("Event");
    });
}
