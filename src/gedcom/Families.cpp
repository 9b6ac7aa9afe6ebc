// Level-0 FAM records: one line each in _tmp-Fa.dat. Children are not
// listed here; they come from the individuals' FAMC links.

#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

void GedcomParser::ReadFamily() {
    const uint16_t start = line_.LevelNumber();
    eventCount_ = 0;

    char id[RecordIdSize] = "";
    char husband[RecordIdSize] = "";
    char wife[RecordIdSize] = "";
    char childCount[4] = "";
    char marriage[8] = "";
    char events[561] = "";
    char noteId[RecordIdSize] = "";
    char citations[271] = "";
    EventList list;
    EventListEntry beyondList;   // receives nothing: ReadEvent skips events past the list
    OwnerNote note;

    CopyCut(id, RecordIdOf(line_.Tag()), sizeof id);
    line_.MarkUsed();

    auto listedEvent = [&]() {
        EventListEntry& entry = eventCount_ < EventListSize ? list[eventCount_] : beyondList;
        ReadEvent(false, entry.id, entry.sortKey, true, false);
    };

    auto handleLine = [&] {
        if (line_.TagIs("HUSB") || line_.TagIs("WIFE")) {
            // Only the first HUSB and the first WIFE line count.
            char* spouse = line_.TagIs("HUSB") ? husband : wife;
            if (spouse[0] == '\0') CopyCut(spouse, PointerIdOf(), RecordIdSize);
            line_.MarkUsed();
        } else if (line_.TagIs("NCHI")) {
            AppendCut(childCount, sizeof childCount - 1, line_.Value());
            line_.MarkUsed();
        } else if (InList(line_.Tag(), "ANUL,CENS,DIV,DIVF,ENGA,MARR,MARB,MARC,MARL,MARS,EVEN")) {
            if (marriage[0] == '\0' && line_.TagIs("MARR")) {
                int32_t unusedKey = 0;
                ReadEvent(false, marriage, unusedKey, false, false);
            } else {
                listedEvent();
            }
        } else if (line_.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else if (line_.TagIs("SOUR")) {
            ReadSourceCitation(citations);
        } else if (line_.TagIs("SLGS")) {
            if (owner_.Options.ExcludeLdsOrdinances) SkipSubRecord(false);
            else listedEvent();
        } else if (InList(line_.Tag(), "CHIL,SUBM,OBJE,REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else {
            IgnoreLine("Family");
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    JoinEventList(list, events, sizeof events - 1);
    using C = FamColumn;
    WriteColumns(ColumnValues<C, FamilyReaderLast>{
        Cell<C::Id>(id), Cell<C::Husband>(husband), Cell<C::Wife>(wife), Cell<C::ChildrenGiven>(childCount),
        Cell<C::Marriage>(marriage), Cell<C::Events>(events), Cell<C::Note>(noteId), Cell<C::Citations>(citations)});
}
