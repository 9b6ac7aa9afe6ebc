#pragma once
// The tests' way into a parser: its line reader, its current line and the
// single readers and helpers, driven one step at a time.

#include <cstddef>
#include <cstdint>

#include "gedcom/GedcomParser.h"

struct GedcomParserTestPeer {
    GedcomParser& parser;

    const LineCursor& Line() const { return parser.line_; }

    bool ReadNextLine() { return parser.ReadNextLine(); }
    // The parse's reading after the header pass: from the start, read ahead.
    void StartReadingLines() { parser.StartReadingLines(); }
    void WarnIgnoredRecord(const char* kind) { parser.WarnIgnoredRecord(kind); }
    void SkipSubRecord(bool logIgnored) { parser.SkipSubRecord(logIgnored); }
    bool LookAheadForTag(const char* tag, uint16_t level) { return parser.LookAheadForTag(tag, level); }

    void GatherText(char* field, size_t size, bool onlyOnce) { parser.GatherText(field, size, onlyOnce); }
    void GatherAddress(char* field, size_t size) { parser.GatherAddress(field, size); }
    void GatherPlace(char* field, size_t size) { parser.GatherPlace(field, size); }
    bool GatherNote(char* noteRef, char* noteText) { return parser.GatherNote(noteRef, noteText); }
    bool FlushNote(char* noteRef, const char* noteText) { return parser.FlushNote(noteRef, noteText); }

    void ReadSourceCitation(char* citationList) { parser.ReadSourceCitation(citationList); }
    // JoinEventList over the first eventCount_ entries of list.
    void JoinEventList(int eventCount, EventListEntry* list, char* target, size_t targetMaxChars) {
        parser.eventCount_ = eventCount;
        parser.JoinEventList(list, target, targetMaxChars);
    }
};
