// Placeholder bodies of the record readers (sources, repositories,
// citations, individuals, families, events) so that the reader links and
// skips those records silently until the real readers replace this file.
// Owned by the record-reader helper, who deletes it with the real readers.
#include "gedcom/GedcomParser.h"

void GedcomParser::ReadSourceRecord() { SkipSubRecord(false); }
void GedcomParser::ReadRepositoryRecord() { SkipSubRecord(false); }
void GedcomParser::ReadSourceCitation(char*) { SkipSubRecord(false); }
void GedcomParser::ReadRepositoryCitation(char*) { SkipSubRecord(false); }
void GedcomParser::ReadIndividual() { SkipSubRecord(false); }
void GedcomParser::SplitNameValue(const char*, NameSlot&) {}
void GedcomParser::ReadChildLink(const char*, int32_t, bool&) { SkipSubRecord(false); }
void GedcomParser::ReadFamily() { SkipSubRecord(false); }
void GedcomParser::ReadEvent(bool, char*, int32_t&, bool, bool) { SkipSubRecord(false); }
int GedcomParser::EventTagCode(const char*) { return 0; }
void GedcomParser::JoinEventList(EventListEntry*, char*, size_t) {}
