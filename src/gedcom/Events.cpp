// Events and attributes of individuals and families: one line of
// _tmp-Ev.dat per event, numbered by its position in that file.

#include <algorithm>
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

// The event codes as the event lines hold them, in decimal digits.
struct EventCodeTexts {
    char text[EventTagCount][3];
};
constexpr EventCodeTexts MakeEventCodeTexts() {
    EventCodeTexts t{};
    for (int code = 0; code < EventTagCount; ++code) {
        if (code < 10) {
            t.text[code][0] = char('0' + code);
        } else {
            t.text[code][0] = char('0' + code / 10);
            t.text[code][1] = char('0' + code % 10);
        }
    }
    return t;
}
constexpr EventCodeTexts CodeTexts = MakeEventCodeTexts();

constexpr int ResidenceCode = 28;
constexpr int AdoptionCode = 31;
constexpr size_t EventIdChars = 7;

// The line of one event while it is read; sizes hold the column limits.
// Every field is a terminated text, made empty by its terminator alone.
struct EventLine {
    EventLine() {
        description[0] = date[0] = place[0] = address[0] = age[0] = agency[0] = '\0';
        cause[0] = husbandAge[0] = wifeAge[0] = status[0] = temple[0] = noteId[0] = citations[0] = '\0';
    }
    char description[181];
    char date[DateFieldSize];
    char place[121];
    char address[351];
    char age[13];
    char agency[121];
    char cause[91];
    char husbandAge[13];
    char wifeAge[13];
    char status[11];
    char temple[5];
    char noteId[RecordIdSize];
    char citations[271];
};

// The handlers of an event's sub-lines, in the order ReadEvent tests them.
// Which one a line takes depends on its tag alone, so it is worked out once
// per distinct tag (GedcomParser::eventBranches_).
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
    const int count = eventCount_ < EventListSize ? eventCount_ : EventListSize;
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
        : p_(parser), code_(eventCode), sortKey_(dateSortKey), summaryFlag_(summary) {}

    // The event's own line: its value is an attribute's text, a note, or an
    // address.
    void ReadFirstLine(bool isAttribute) {
        if (isAttribute) {
            // The parser's one buffer for it: the text is gathered whole
            // before anything else is read.
            if (!p_.attributeText_) p_.attributeText_.reset(new char[NoteTextSize]);
            char* const text = p_.attributeText_.get();
            text[0] = '\0';
            p_.GatherText(text, NoteTextSize, true);
            if (strnlen(text, sizeof ev_.description) < sizeof ev_.description) {
                CopyCut(ev_.description, text, sizeof ev_.description);
            } else {
                // Too long for the description: the value becomes the event's
                // note, whole. The note limit and Exclude Notes apply to NOTE
                // lines only.
                AppendCut(note_.Text(), size_t(MaxNoteLimit), text);
            }
        } else if (p_.line_.TagIs("NOTE")) {
            note_.Gather(p_, ev_.noteId);
        } else if (static_cast<EventBranch>(p_.eventBranches_.Get(p_.line_.Tag(), ClassifyEventLine)) ==
                   EventBranch::Address) {
            // The tags of InList(tag, "ADDR,PHON"): no test before that one
            // in ClassifyEventLine takes any of them.
            p_.GatherAddress(ev_.address, sizeof ev_.address - 1);
        } else {
            p_.line_.MarkUsed();
        }
    }

    // One line below the event's first.
    void HandleLine() {
        switch (static_cast<EventBranch>(p_.eventBranches_.Get(p_.line_.Tag(), ClassifyEventLine))) {
        case EventBranch::Type:
            ReadType();
            break;
        case EventBranch::Date:
            ReadDate();
            break;
        case EventBranch::Place:
            p_.GatherPlace(ev_.place, sizeof ev_.place - 1);
            break;
        case EventBranch::Address:
            p_.GatherAddress(ev_.address, sizeof ev_.address - 1);
            break;
        case EventBranch::Age:
            p_.GatherText(ev_.age, sizeof ev_.age, true);
            break;
        case EventBranch::Agency:
            p_.GatherText(ev_.agency, sizeof ev_.agency, true);
            break;
        case EventBranch::Cause:
            p_.GatherText(ev_.cause, sizeof ev_.cause, true);
            break;
        case EventBranch::Note:
            note_.Gather(p_, ev_.noteId);
            break;
        case EventBranch::Citation:
            p_.ReadSourceCitation(ev_.citations);
            break;
        case EventBranch::Status:
            p_.GatherText(ev_.status, sizeof ev_.status, true);
            break;
        case EventBranch::Temple:
            p_.GatherText(ev_.temple, sizeof ev_.temple, true);
            break;
        case EventBranch::Spouse:
            ReadSpouseAge();
            break;
        case EventBranch::Skipped:
            if (p_.line_.TagIs("FAMC") && code_ == AdoptionCode) {
                AppendCut(p_.adoptiveFamily_, sizeof p_.adoptiveFamily_ - 1, p_.PointerIdOf());
                p_.line_.MarkUsed();
            } else {
                p_.SkipSubRecord(false);
            }
            break;
        case EventBranch::Other:
            p_.IgnoreLine("Event");
            break;
        }
    }

    // The event's line of _tmp-Ev.dat, after its note.
    void Write() {
        if (!note_.Flush(p_, ev_.noteId) || p_.owner_.FatalFlag) return;
        using C = EventColumn;
        p_.WriteColumns(ColumnValues<C>{
            Cell<C::Code>(CodeTexts.text[code_]), Cell<C::Description>(ev_.description), Cell<C::Date>(ev_.date),
            Cell<C::Place>(ev_.place), Cell<C::Address>(ev_.address), Cell<C::Age>(ev_.age),
            Cell<C::Agency>(ev_.agency), Cell<C::Cause>(ev_.cause), Cell<C::HusbandAge>(ev_.husbandAge),
            Cell<C::WifeAge>(ev_.wifeAge), Cell<C::Status>(ev_.status), Cell<C::Temple>(ev_.temple),
            Cell<C::Note>(ev_.noteId), Cell<C::Citations>(ev_.citations)});
    }

private:
    void ReadType() {
        if (ev_.description[0] != '\0' && p_.line_.Value()[0] != '\0') {
            // The type goes in front of the attribute's own text.
            char earlier[sizeof ev_.description];
            std::strcpy(earlier, ev_.description);
            ev_.description[0] = '\0';
            p_.GatherText(ev_.description, sizeof ev_.description, false);
            AppendCut(ev_.description, sizeof ev_.description - 1, ": ");
            AppendCut(ev_.description, sizeof ev_.description - 1, earlier);
        } else {
            p_.GatherText(ev_.description, sizeof ev_.description, false);
        }
    }

    void ReadDate() {
        char year[8] = "";
        DateField ahead;
        if (p_.gedcom7Input_ && p_.line_.Value()[0] == '\0') {
            // GEDCOM 7 writes a date that is only words as a DATE without
            // a value and a PHRASE under it: the phrase is the date.
            p_.ReadDatePhrase(ev_.date, sizeof ev_.date);
            if (p_.owner_.FatalFlag) return;
            sortKey_ = DateSortKey(ev_.date, year, p_.dateWords_);
        } else if (ev_.date[0] == '\0' && p_.line_.DateFieldAhead(ahead)) {
            // The event's only date so far: the field the read-ahead thread
            // made of this value.
            std::memcpy(ev_.date, ahead.text, sizeof ev_.date);
            std::memcpy(year, ahead.year, sizeof ahead.year);
            sortKey_ = ahead.key;
            p_.line_.MarkUsed();
        } else {
            StripDateEscape(p_.line_.ValueBuffer());
            AppendCut(ev_.date, sizeof ev_.date - 1, p_.line_.Value());
            p_.line_.MarkUsed();
            sortKey_ = DateSortKey(ev_.date, year, p_.dateWords_);
        }
        if (summaryFlag_ && year[0] != '\0') {
            // Birth, baptism and christening; death, burial, cremation and probate.
            if (code_ >= 1 && code_ <= 3) CopyCut(p_.birthYear_, year, sizeof p_.birthYear_);
            if (code_ >= 4 && code_ <= 7) CopyCut(p_.deathYear_, year, sizeof p_.deathYear_);
        }
    }

    // The age of a spouse stands on the line that follows HUSB or WIFE.
    void ReadSpouseAge() {
        const bool husband = p_.line_.TagIs("HUSB");
        char* age = husband ? ev_.husbandAge : ev_.wifeAge;
        const size_t ageChars = husband ? sizeof ev_.husbandAge - 1 : sizeof ev_.wifeAge - 1;
        p_.line_.MarkUsed();
        if (!p_.ReadNextLine()) return;
        if (p_.line_.TagIs("AGE")) {
            AppendCut(age, ageChars, p_.line_.Value());
            p_.line_.MarkUsed();
        }
    }

    GedcomParser& p_;
    const int code_;
    int32_t& sortKey_;
    const bool summaryFlag_;
    EventLine ev_;
    OwnerNote note_;
};

void GedcomParser::ReadEvent(bool isAttribute, char* entryId, int32_t& sortKey, bool countFlag,
                             bool summaryFlag) {
    const uint16_t level = line_.LevelNumber();
    if (eventCount_ >= EventListSize) {
        SkipSubRecord(false);
        return;
    }
    if (countFlag) ++eventCount_;

    sortKey = 0;
    // "E" and the event number, cut to EventIdChars characters.
    const char* const digits = eventNumbers_.Of(Counters.Events);
    const size_t digitCount = std::min(eventNumbers_.Length(), EventIdChars - 1);
    entryId[0] = 'E';
    std::memcpy(entryId + 1, digits, digitCount);
    entryId[1 + digitCount] = '\0';
    ++Counters.Events;

    EventReader reader(*this, eventCodes_.Get(line_.Tag(), EventLineCode), sortKey, summaryFlag);
    reader.ReadFirstLine(isAttribute);
    if (owner_.FatalFlag) return;
    if (!ReadSubLines(level, [&] { reader.HandleLine(); })) return;
    reader.Write();
}

void GedcomParser::ReadDatePhrase(char* date, size_t size) {
    const uint16_t level = line_.LevelNumber();
    line_.MarkUsed();
    ReadSubLines(level, [&] {
        if (line_.TagIs("PHRASE")) GatherText(date, size, true);
        else IgnoreLine("Event");
    });
}
