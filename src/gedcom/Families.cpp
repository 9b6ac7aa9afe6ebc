// Level-0 FAM records: one line each in _tmp-Fa.dat. Children are not
// listed here; they come from the individuals' FAMC links.

#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

void GedcomParser::ReadFamily() {
    const uint16_t start = line.LevelNumber();
    eventCount = 0;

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

    CopyCut(id, RecordIdOf(line.Tag()), sizeof id);
    line.MarkUsed();

    auto listedEvent = [&]() {
        EventListEntry& entry = eventCount < EventListSize ? list[eventCount] : beyondList;
        ReadEvent(false, entry.id, entry.sortKey, true, false);
    };

    auto handleLine = [&] {
        if (line.TagIs("HUSB") || line.TagIs("WIFE")) {
            // Only the first HUSB and the first WIFE line count.
            char* spouse = line.TagIs("HUSB") ? husband : wife;
            if (spouse[0] == '\0') CopyCut(spouse, PointerIdOf(), RecordIdSize);
            line.MarkUsed();
        } else if (line.TagIs("NCHI")) {
            AppendCut(childCount, sizeof childCount - 1, line.Value());
            line.MarkUsed();
        } else if (InList(line.Tag(), "ANUL,CENS,DIV,DIVF,ENGA,MARR,MARB,MARC,MARL,MARS,EVEN")) {
            if (marriage[0] == '\0' && line.TagIs("MARR")) {
                int32_t unusedKey = 0;
                ReadEvent(false, marriage, unusedKey, false, false);
            } else {
                listedEvent();
            }
        } else if (line.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else if (line.TagIs("SOUR")) {
            ReadSourceCitation(citations);
        } else if (line.TagIs("SLGS")) {
            if (owner.Options.ExcludeLdsOrdinances) SkipSubRecord(false);
            else listedEvent();
        } else if (InList(line.Tag(), "CHIL,SUBM,OBJE,REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else {
            IgnoreLine("Family");
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    JoinEventList(list, events, sizeof events - 1);
    using C = FamColumn;
    WriteColumns(ColumnValues<C, FamilyReaderLast>{
        Cell<C::Id>(id), Cell<C::Husband>(husband), Cell<C::Wife>(wife), Cell<C::ChildrenGiven>(childCount),
        Cell<C::Marriage>(marriage), Cell<C::Events>(events), Cell<C::Note>(noteId), Cell<C::Citations>(citations)});
}
