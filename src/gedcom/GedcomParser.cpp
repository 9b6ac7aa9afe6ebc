#include "gedcom/GedcomParser.h"

#include <cstring>

uint32_t NextNoteId = 0;

GedcomParser::GedcomParser(RunContext& owner)
    : owner(owner), rawLine(new char[RawLineSize]()), noteRecordText(new char[NoteTextSize]()) {}
GedcomParser::~GedcomParser() {
    delete[] rawLine;
    delete[] noteRecordText;
}

bool GedcomParser::ParseGedcomFile() { return true; }
void GedcomParser::RecordLoop() {}
bool GedcomParser::ReadNextLine() { endOfFile = true; return false; }
bool GedcomParser::LookAheadForTag(const char*, uint16_t) { return false; }
void GedcomParser::SkipSubRecord(bool) { lineUsed = true; }
void GedcomParser::WarnIgnoredRecord(const char*) {}
void GedcomParser::ReportWriteError(int) {}
void GedcomParser::DiscardParseFiles() {}
void GedcomParser::RewindGedcom() {}
void GedcomParser::TabsToSpaces(char*) {}
uint16_t GedcomParser::CurrentLevel() const { return 0; }
bool GedcomParser::InList(const char* text, const char* list) { return std::strstr(list, text) != nullptr; }
bool GedcomParser::WriteLine(int, const char*) { return true; }
void GedcomParser::CopyCut(char*, size_t, const char*) {}
void GedcomParser::AppendCut(char*, size_t, const char*) {}
int GedcomParser::ReadHeader() { return 0; }
void GedcomParser::WriteGeneralInfo() {}
void GedcomParser::DecodeAnsel(char*) {}
void GedcomParser::GatherText(char*, size_t, bool) {}
void GedcomParser::GatherAddress(char*, size_t) {}
void GedcomParser::GatherPlace(char*, size_t) {}
void GedcomParser::TidyPlace(char*, size_t) {}
bool GedcomParser::GatherNote(char*, char*) { return false; }
bool GedcomParser::FlushNote(char*, const char*) { return false; }
bool GedcomParser::IsPointer(const char*) { return false; }
char* GedcomParser::StripAt(char* text) { return text; }
char* GedcomParser::MakeRecordId(char* xref, const char*) { return xref; }
void GedcomParser::StripDateEscape(char*) {}
bool GedcomParser::ReadNoteRecord() { return false; }
bool GedcomParser::ReadHeaderWords() { return false; }
void GedcomParser::FatalError(const char*) {}
void GedcomParser::ApplyCharset(const char*) {}
