// Level-0 FAM records: one line each in _tmp-Fa.dat. Children are not
// listed here; they come from the individuals' FAMC links.

#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {

// The handlers of a family's lines, in the order they are tested; worked
// out once per distinct tag (GedcomParser::familyBranches_).
enum class FamilyBranch : uint8_t { Spouse, ChildCount, Event, Note, Citation, Sealing, Skipped, Other };

// Called once per distinct tag, and its result is kept in familyBranches_. HUSB and WIFE are
// tested first, and CHIL goes to Skipped.
uint8_t ClassifyFamilyLine(const char* tag) {
    using P = GedcomParser;
    auto is = [tag](const char* name) { return std::strcmp(tag, name) == 0; };
    FamilyBranch b = FamilyBranch::Other;
    if (is("HUSB") || is("WIFE")) b = FamilyBranch::Spouse;
    else if (is("NCHI")) b = FamilyBranch::ChildCount;
    else if (P::InList(tag, "ANUL,CENS,DIV,DIVF,ENGA,MARR,MARB,MARC,MARL,MARS,EVEN")) b = FamilyBranch::Event;
    else if (is("NOTE")) b = FamilyBranch::Note;
    else if (is("SOUR")) b = FamilyBranch::Citation;
    else if (is("SLGS")) b = FamilyBranch::Sealing;
    else if (P::InList(tag, "CHIL,SUBM,OBJE,REFN,RIN,CHAN")) b = FamilyBranch::Skipped;
    return static_cast<uint8_t>(b);
}

}  // namespace

// Reads every sub-line below the FAM line, then writes the record's line once, only when the
// sub-lines and the note were read without failure.
void GedcomParser::ReadFamily() {
    const uint16_t start = line_.LevelNumber();
    // ReadEvent counts the family's listed events in eventCount_, and JoinEventList takes that
    // count as the number of entries in list.
    eventCount_ = 0;

    // Terminated texts, made empty by their terminators alone.
    char id[RecordIdSize], husband[RecordIdSize], wife[RecordIdSize], childCount[4], marriage[8];
    char events[561], noteId[RecordIdSize], citations[271];
    id[0] = husband[0] = wife[0] = childCount[0] = marriage[0] = events[0] = noteId[0] = citations[0] = '\0';
    EventList list;
    EventListEntry beyondList;   // receives nothing: ReadEvent skips events past the list
    OwnerNote note;

    CopyCut(id, RecordIdOf(line_.Tag()), sizeof id);
    line_.MarkUsed();

    // The entry is chosen before ReadEvent raises eventCount_ (countFlag true), so the n-th listed
    // event fills list[n].
    auto listedEvent = [&]() {
        EventListEntry& entry = eventCount_ < EventListSize ? list[eventCount_] : beyondList;
        ReadEvent(false, entry.id, entry.sortKey, true, false);
    };

    auto handleLine = [&] {
        switch (static_cast<FamilyBranch>(familyBranches_.Get(line_.Tag(), ClassifyFamilyLine))) {
        case FamilyBranch::Spouse: {
            // Only the first HUSB and the first WIFE line count.
            char* spouse = line_.TagIs("HUSB") ? husband : wife;
            if (spouse[0] == '\0') CopyCut(spouse, PointerIdOf(), RecordIdSize);
            line_.MarkUsed();
            break;
        }
        case FamilyBranch::ChildCount:
            // A second NCHI line appends to the first, and the whole is cut to 3 characters.
            AppendCut(childCount, sizeof childCount - 1, line_.Value());
            line_.MarkUsed();
            break;
        case FamilyBranch::Event:
            // Only the first MARR goes to the marriage column, with countFlag false so it takes no
            // place in the list. Every later MARR is a listed event.
            if (marriage[0] == '\0' && line_.TagIs("MARR")) {
                int32_t unusedKey = 0;
                ReadEvent(false, marriage, unusedKey, false, false);
            } else {
                listedEvent();
            }
            break;
        case FamilyBranch::Note:
            note.Gather(*this, noteId);
            break;
        case FamilyBranch::Citation:
            ReadSourceCitation(citations);
            break;
        case FamilyBranch::Sealing:
            // With LDS ordinances excluded, the sealing and its sub-lines are skipped unread.
            if (owner_.Options.ExcludeLdsOrdinances) SkipSubRecord(false);
            else listedEvent();
            break;
        case FamilyBranch::Skipped:
            SkipSubRecord(false);
            break;
        case FamilyBranch::Other:
            IgnoreLine("Family");
            break;
        }
    };
    // When reading the sub-lines fails, the family gets no line.
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    // Sorts the listed events by their date keys and joins their ids, stopping before the
    // 560-character limit would be passed.
    JoinEventList(list, events, sizeof events - 1);
    using C = FamColumn;
    WriteColumns(ColumnValues<C, FamilyReaderLast>{
        Cell<C::Id>(id), Cell<C::Husband>(husband), Cell<C::Wife>(wife), Cell<C::ChildrenGiven>(childCount),
        Cell<C::Marriage>(marriage), Cell<C::Events>(events), Cell<C::Note>(noteId), Cell<C::Citations>(citations)});
}
