// Level-0 INDI records: the individual's main line and one line per
// alternate name in _tmp-In.dat, one line per FAMC link in _tmp-Ch.dat, and
// the individual's events through ReadEvent.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {

bool TagIs(const char* tag, const char* name) { return std::strcmp(tag, name) == 0; }

constexpr int NameSlotCount = 20;
constexpr size_t SpouseFamiliesChars = 460;
constexpr size_t EventsChars = 560;
constexpr size_t RefnChars = 20;
constexpr size_t SexChars = 2;
constexpr size_t ReferenceChars = 7;

// Titles that follow the surname ('Smith Jr.', 'Smith III'); any other title
// without a blank, '_', ',' or '-' goes in front of the given names.
constexpr const char* SurnameTitles = "JR.,SR.,VIIIVIXIII,1ST,2ND,3RD,4TH,5TH,6TH,7TH,8TH,9TH";

// The work record of one individual.
struct IndividualRecord {
    // The names stored so far, and always slot 0: a slot is made (empty)
    // only when a name is stored in it, so a record costs little to create.
    std::vector<NameSlot> names = std::vector<NameSlot>(1);
    int namesStored = 0;
    // The texts are terminated texts, made empty by their terminators alone.
    char xref[RecordIdSize];
    char sex[SexChars + 1];
    char spouseFamilies[SpouseFamiliesChars + 1];
    char parentFamily[RecordIdSize];
    bool parentIsBirthLink = false;
    char events[EventsChars + 1];
    char refn[RefnChars + 1];
    bool titleSeen = false;
    std::string title;
    bool birthChosen = false, deathChosen = false;
    char birthRef[ReferenceChars + 1];
    char deathRef[ReferenceChars + 1];
    int32_t birthKey = 0;
    EventList list;
    EventListEntry beyondList;   // receives nothing: ReadEvent skips events past the list
    GedcomParser::OwnerNote nameNote;  // pending note text of one name
    int nameNoteSlot = 0;         // the slot that text belongs to

    IndividualRecord() {
        xref[0] = sex[0] = spouseFamilies[0] = parentFamily[0] = events[0] = refn[0] = '\0';
        birthRef[0] = deathRef[0] = '\0';
    }

    // The most recently stored name, slot 0 before any.
    int RecentSlot() const { return namesStored > 0 ? namesStored - 1 : 0; }
};

// The branches of the individual record loop, in the order it tests them.
// Which branch a line takes depends on its tag alone (the tests are exact
// comparisons and searches of tag lists), so it is worked out once per
// distinct tag and kept.
enum class Branch : uint8_t {
    Name, Title, Sex, Birth, Death, Skipped, ChildLink, SpouseLink, Refn, Event, Attribute, Note,
    Citation, Lds, NamePart, Residence, Renamed, Other
};

Branch Classify(const char* tag) {
    using P = GedcomParser;
    if (P::InList(tag, "NAME,ALIA")) return Branch::Name;
    if (TagIs(tag, "TITL")) return Branch::Title;
    if (TagIs(tag, "SEX")) return Branch::Sex;
    if (P::InList(tag, "BIRT,CHR,BAPM")) return Branch::Birth;
    if (P::InList(tag, "DEAT,BURI,CREM,PROB")) return Branch::Death;
    if (P::InList(tag, "RESN,SUBM,ASSO,ANCI,DESI,OBJE,RFN,AFN,RIN,CHAN")) return Branch::Skipped;
    if (TagIs(tag, "FAMC")) return Branch::ChildLink;
    if (TagIs(tag, "FAMS")) return Branch::SpouseLink;
    if (TagIs(tag, "REFN")) return Branch::Refn;
    if (P::InList(tag, "NATU,EMIG,IMMI,CENS,WILL,GRAD,RETI,RESI,EVEN") ||
        P::InList(tag, "ADOP,BARM,BASM,BLES,CHRA,CONF,FCOM,ORDN"))
        return Branch::Event;
    if (P::InList(tag, "CAST,DSCR,EDUC,IDNO,NATI,NCHI,NMR,OCCU,PROP,RELI,SSN")) return Branch::Attribute;
    if (TagIs(tag, "NOTE")) return Branch::Note;
    if (TagIs(tag, "SOUR")) return Branch::Citation;
    if (P::InList(tag, "BAPL,CONL,ENDL,SLGC")) return Branch::Lds;
    if (P::InList(tag, "NPFX,GIVN,NICK,SPFX,SURN,NSFX,QUAY")) return Branch::NamePart;
    if (P::InList(tag, "ADDR,PHON")) return Branch::Residence;
    if (P::InList(tag, "_HIST_MILI_MILT_MDCL_MEDC_HEAL_DEG")) return Branch::Renamed;
    return Branch::Other;
}

// Classify as the number the parser's memo of branches keeps.
uint8_t BranchCode(const char* tag) { return static_cast<uint8_t>(Classify(tag)); }

// Copies at most maxChars characters of [begin, end) and removes trailing
// blanks, never the first character.
void CopyPart(char* field, size_t maxChars, const char* begin, const char* end) {
    size_t length = std::min(size_t(end - begin), maxChars);
    std::memcpy(field, begin, length);
    while (length > 1 && field[length - 1] == ' ') --length;
    field[length] = '\0';
}

std::string Trim(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void ApplyTitle(NameSlot& slot, const std::string& title) {
    const bool afterSurname = std::strstr(SurnameTitles, Upper(title).c_str()) != nullptr ||
                              title.find_first_of(" _,-") != std::string::npos;
    if (afterSurname) {
        const std::string surname = std::string(slot.surname) + " " + title;
        CopyCut(slot.surname, surname.c_str(), sizeof slot.surname);
    } else {
        const std::string given = title + " " + slot.givenNames;
        CopyCut(slot.givenNames, given.c_str(), sizeof slot.givenNames);
    }
}

}  // namespace

void GedcomParser::SplitNameValue(const char* value, NameSlot& slot) {
    slot.surname[0] = slot.givenNames[0] = slot.nameSuffix[0] = '\0';
    if (value[0] != '\0') {
        const char* end = value + std::strlen(value);
        const char* firstSlash = std::strchr(value, '/');
        const char* givenEnd = firstSlash ? firstSlash : end;
        CopyPart(slot.givenNames, sizeof slot.givenNames - 1, value, givenEnd);
        if (firstSlash) {
            const char* surnameBegin = firstSlash + 1;
            const char* secondSlash = std::strchr(surnameBegin, '/');
            CopyPart(slot.surname, sizeof slot.surname - 1, surnameBegin, secondSlash ? secondSlash : end);
            if (secondSlash) {
                const char* suffix = secondSlash + 1;
                while (*suffix == '/' || *suffix == ' ') ++suffix;
                const char* suffixEnd = std::strchr(suffix, '/');
                CopyPart(slot.nameSuffix, sizeof slot.nameSuffix - 1, suffix, suffixEnd ? suffixEnd : end);
            }
        }
    }
    if (slot.surname[0] == '\0') {
        if (slot.nameSuffix[0] != '\0') {
            std::strcpy(slot.surname, slot.nameSuffix);
            slot.nameSuffix[0] = '\0';
        } else {
            std::strcpy(slot.surname, "Unknown");
        }
    }
}

void GedcomParser::ReadChildLink(const char* family, const char* childXref, int32_t birthKey,
                                 bool& isBirthLink) {
    const uint16_t start = line_.LevelNumber();

    // The family id in 21 characters (an empty one in 20), then the birth
    // key in 8: sorted on this, a family's children come together in order
    // of birth. The family is an id as written (at most IdWidth characters).
    static_assert(IdWidth <= 21, "a family id fits the sort key's first part");
    char sortKey[RecordIdSize + 21 + 16];
    size_t length = strnlen(family, RecordIdSize - 1);
    std::memcpy(sortKey, family, length);
    const size_t familyEnd = length == 0 ? 20 : 21;
    while (length < familyEnd) sortKey[length++] = ' ';
    const size_t keyAt = length;
    length = size_t(std::to_chars(sortKey + keyAt, sortKey + keyAt + 16, birthKey).ptr - sortKey);
    while (length < keyAt + 8) sortKey[length++] = ' ';
    sortKey[length] = '\0';

    // Terminated texts, made empty by their terminators alone.
    char pedigree[8], noteId[RecordIdSize], citations[271];
    pedigree[0] = noteId[0] = citations[0] = '\0';
    OwnerNote note;
    const bool birthLinkOnEntry = isBirthLink;
    line_.MarkUsed();

    auto handleLine = [&] {
        if (line_.TagIs("PEDI")) {
            GatherText(pedigree, sizeof pedigree, true);
        } else if (line_.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else if (line_.TagIs("SOUR")) {
            ReadSourceCitation(citations);
        } else {
            IgnoreLine("Child");
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    if (!birthLinkOnEntry) std::strcpy(pedigree, "adopted");
    else if (pedigree[0] != '\0' && std::strstr("birthBIRTH", pedigree) == nullptr) isBirthLink = false;

    using C = ChildLinkColumn;
    WriteColumns(ColumnValues<C>{Cell<C::SortKey>(sortKey), Cell<C::Family>(family), Cell<C::Child>(childXref),
                                 Cell<C::Pedigree>(pedigree), Cell<C::Note>(noteId), Cell<C::Citations>(citations)});
}

// The lines of one INDI record, one method per group of branches; each
// works on the parser's current line.
class GedcomParser::IndividualReader {
public:
    IndividualReader(GedcomParser& parser, IndividualRecord& record, uint16_t recordLevel)
        : p_(parser), r_(record), start_(recordLevel) {}

    // One line below the record's first.
    void HandleLine() {
        switch (static_cast<Branch>(p_.individualBranches_.Get(p_.line_.Tag(), BranchCode))) {
        case Branch::Name:
            ReadName();
            break;
        case Branch::Title:
            if (!r_.titleSeen) {
                r_.titleSeen = true;
                if (p_.owner_.Options.InsertTitleInName) r_.title = Trim(p_.line_.Value());
            }
            ListedEvent(true);
            break;
        case Branch::Sex: {
            const char first[2] = {p_.line_.Value()[0], '\0'};
            AppendCut(r_.sex, SexChars, first);
            p_.line_.MarkUsed();
            break;
        }
        case Branch::Birth:
            ReadBirth();
            break;
        case Branch::Death:
            ReadDeath();
            break;
        case Branch::ChildLink:
            ReadChildLink();
            break;
        case Branch::SpouseLink:
            ReadSpouseLink();
            break;
        case Branch::Refn:
            if (!p_.owner_.Options.ExcludeRefn) AppendCut(r_.refn, RefnChars, p_.line_.Value());
            p_.SkipSubRecord(false);
            break;
        case Branch::Skipped:
            p_.SkipSubRecord(false);
            break;
        case Branch::Event:
        case Branch::Residence:   // filed as a residence
            ListedEvent(false);
            break;
        case Branch::Attribute:
            ListedEvent(true);
            break;
        case Branch::Note:
            ReadNote();
            break;
        case Branch::Citation:
            ReadCitation();
            break;
        case Branch::Lds:
            if (p_.owner_.Options.ExcludeLdsOrdinances) p_.SkipSubRecord(false);
            else ListedEvent(false);
            break;
        case Branch::NamePart:
            p_.line_.MarkUsed();
            break;
        case Branch::Renamed:
            ReadRenamed();
            break;
        case Branch::Other:
            p_.IgnoreLine("Individual");
            break;
        }
    }

    // The main line and one line per alternate name, once all lines are read.
    void WriteLines() {
        NameSlot& main = r_.names[0];
        if (!r_.title.empty()) ApplyTitle(main, r_.title);

        const std::string lifespan = std::string(p_.birthYear_) + "/" + p_.deathYear_;
        const std::string summaryRefs = std::string(r_.birthRef) + r_.deathRef;
        if (main.surname[0] == '\0' && main.givenNames[0] == '\0') {
            std::strcpy(main.surname, "Unknown");
            ++Counters.Names;
        }
        const char* altNameMark = r_.namesStored > 1 ? "A" : "";

        using C = IndiColumn;
        const ColumnValues<C> mainLine{Cell<C::Surname>(main.surname),
                                       Cell<C::GivenNames>(main.givenNames),
                                       Cell<C::Lifespan>(lifespan.c_str()),
                                       Cell<C::Sex>(r_.sex),
                                       Cell<C::AltNames>(altNameMark),
                                       Cell<C::XRef>(r_.xref),
                                       Cell<C::NameSuffix>(main.nameSuffix),
                                       Cell<C::SpouseFamilies>(r_.spouseFamilies),
                                       Cell<C::ParentFamily>(r_.parentFamily),
                                       Cell<C::SummaryRefs>(summaryRefs.c_str()),
                                       Cell<C::Events>(r_.events),
                                       Cell<C::NameNote>(main.nameNote),
                                       Cell<C::NameCitations>(main.nameCitations),
                                       Cell<C::Refn>(r_.refn),
                                       Cell<C::HasChildren>("")};
        if (!p_.WriteColumns(mainLine) || p_.owner_.FatalFlag) return;
        for (int i = 1; i < r_.namesStored; ++i) {
            const NameSlot& alt = r_.names[i];
            static_assert(NameSlotCount <= 100, "an alternate name's number has two digits");
            const char number[3] = {char('0' + i / 10), char('0' + i % 10), '\0'};
            const ColumnValues<C> altLine{Cell<C::Surname>(alt.surname),
                                          Cell<C::GivenNames>(alt.givenNames),
                                          Cell<C::Lifespan>(lifespan.c_str()),
                                          Cell<C::Sex>(""),
                                          Cell<C::AltNames>(number),
                                          Cell<C::XRef>(r_.xref),
                                          Cell<C::NameSuffix>(alt.nameSuffix),
                                          Cell<C::SpouseFamilies>(""),
                                          Cell<C::ParentFamily>(""),
                                          Cell<C::SummaryRefs>(""),
                                          Cell<C::Events>(""),
                                          Cell<C::NameNote>(alt.nameNote),
                                          Cell<C::NameCitations>(alt.nameCitations),
                                          Cell<C::Refn>(""),
                                          Cell<C::HasChildren>("")};
            if (!p_.WriteColumns(altLine) || p_.owner_.FatalFlag) return;
        }
    }

private:
    void ReadName() {
        if (p_.line_.TagIs("ALIA") && p_.ValueIsPointer()) {
            p_.SkipSubRecord(false);
            return;
        }
        ++Counters.Names;
        if (r_.namesStored < NameSlotCount) {
            if (r_.names.size() <= size_t(r_.namesStored)) r_.names.emplace_back();
            NameSlot& slot = r_.names[r_.namesStored];
            slot.Clear();
            SplitNameValue(p_.line_.Value(), slot);
            ++r_.namesStored;
        }
        p_.line_.MarkUsed();
    }

    void ReadBirth() {
        bool summary = false;
        if (!r_.birthChosen) {
            if (p_.line_.TagIs("BIRT")) summary = true;
            else if (p_.line_.TagIs("CHR") || p_.line_.TagIs("BAPM")) summary = NoneFollows({"BIRT"});
            if (p_.owner_.FatalFlag) return;
        }
        if (summary) {
            r_.birthChosen = true;
            int32_t key = 0;
            SummaryEvent(r_.birthRef, 'B', key);
            r_.birthKey = key;
        } else {
            ListedEvent(false);
        }
    }

    void ReadDeath() {
        bool summary = false;
        if (!r_.deathChosen) {
            if (p_.line_.TagIs("DEAT")) summary = true;
            else if (p_.line_.TagIs("BURI") || p_.line_.TagIs("CREM")) summary = NoneFollows({"DEAT"});
            else if (p_.line_.TagIs("PROB")) summary = NoneFollows({"DEAT", "BURI", "CREM"});
            if (p_.owner_.FatalFlag) return;
        }
        if (summary) {
            r_.deathChosen = true;
            int32_t key = 0;
            SummaryEvent(r_.deathRef, 'D', key);
        } else {
            ListedEvent(false);
        }
    }

    void ReadChildLink() {
        char family[RecordIdSize] = "";
        CopyCut(family, p_.PointerIdOf(), sizeof family);
        bool isBirthLink = !(p_.adoptiveFamily_[0] != '\0' && std::strcmp(p_.adoptiveFamily_, family) == 0);
        p_.ReadChildLink(family, r_.xref, r_.birthKey, isBirthLink);
        ++Counters.ChildLinks;
        // The first birth link is the parent family; without one, the last link.
        if (!(r_.parentIsBirthLink && r_.parentFamily[0] != '\0')) {
            std::strcpy(r_.parentFamily, family);
            r_.parentIsBirthLink = isBirthLink;
        }
    }

    void ReadSpouseLink() {
        if (std::strlen(r_.spouseFamilies) + 21 <= SpouseFamiliesChars) {
            // "@" and an id of up to 21 characters, taken whole or not at all.
            char family[RecordIdSize + 1] = "@";
            AppendCut(family, sizeof family - 1, p_.PointerIdOf());
            if (std::strlen(r_.spouseFamilies) + std::strlen(family) <= SpouseFamiliesChars)
                AppendCut(r_.spouseFamilies, SpouseFamiliesChars, family);
        }
        p_.SkipSubRecord(false);
    }

    void ReadNote() {
        const uint16_t level = p_.line_.LevelNumber();
        if (p_.owner_.Options.ExcludeNotes) {
            p_.SkipSubRecord(false);
        } else if (level == start_ + 1) {
            ListedEvent(false);   // a note of the individual is one of its events
        } else if (level == start_ + 2) {
            // A note of the most recent name; all text notes of one name
            // make one note.
            const int slot = r_.RecentSlot();
            if (slot != r_.nameNoteSlot) {
                if (!r_.nameNote.Flush(p_, r_.names[r_.nameNoteSlot].nameNote)) return;
                r_.nameNoteSlot = slot;
            }
            r_.nameNote.Gather(p_, r_.names[slot].nameNote);
        } else {
            p_.SkipSubRecord(true);
        }
    }

    void ReadCitation() {
        const uint16_t level = p_.line_.LevelNumber();
        if (level == start_ + 2) p_.ReadSourceCitation(r_.names[r_.RecentSlot()].nameCitations);
        else if (level == start_ + 1) p_.ReadSourceCitation(r_.names[0].nameCitations);
        else p_.SkipSubRecord(true);
    }

    // Read as the event of the tag without its '_', and as the spelling the
    // event codes know.
    void ReadRenamed() {
        const char* tag = p_.line_.Tag();
        if (tag[0] == '_') ++tag;
        if (TagIs(tag, "HEAL") || TagIs(tag, "MEDC")) tag = "MDCL";
        else if (TagIs(tag, "MILT")) tag = "MILI";
        p_.line_.RenameTag(tag);
        ListedEvent(true);
    }

    void ListedEvent(bool isAttribute) {
        EventListEntry& entry = p_.eventCount_ < EventListSize ? r_.list[p_.eventCount_] : r_.beyondList;
        p_.ReadEvent(isAttribute, entry.id, entry.sortKey, true, false);
    }

    // A summary event gets its own line but no place in the event list; its
    // reference is the event id with E turned into B or D.
    void SummaryEvent(char* reference, char letter, int32_t& key) {
        p_.ReadEvent(false, reference, key, false, true);
        // ReadEvent gives no id once the event list is full; the reference
        // then stays empty rather than a bare letter that names no event.
        if (reference[0] != '\0') reference[0] = letter;
    }

    // Whether none of the tags follows later in the record; false as well
    // after a fatal error while looking.
    bool NoneFollows(std::initializer_list<const char*> tags) {
        for (const char* tag : tags)
            if (p_.LookAheadForTag(tag, start_) || p_.owner_.FatalFlag) return false;
        return true;
    }

    GedcomParser& p_;
    IndividualRecord& r_;
    const uint16_t start_;
};

void GedcomParser::ReadIndividual() {
    const uint16_t start = line_.LevelNumber();
    IndividualRecord r;
    eventCount_ = 0;
    adoptiveFamily_[0] = birthYear_[0] = deathYear_[0] = '\0';

    CopyCut(r.xref, RecordIdOf(line_.Tag()), sizeof r.xref);
    line_.MarkUsed();

    IndividualReader reader(*this, r, start);
    if (!ReadSubLines(start, [&] { reader.HandleLine(); })) return;

    if (!r.nameNote.Flush(*this, r.names[r.nameNoteSlot].nameNote) || owner_.FatalFlag) return;
    JoinEventList(r.list, r.events, EventsChars);
    reader.WriteLines();
}
