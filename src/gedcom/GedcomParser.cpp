#include "gedcom/GedcomParser.h"

GedcomParser::GedcomParser(RunContext& owner) : owner(owner) {}
GedcomParser::~GedcomParser() = default;

int GedcomParser::ReadHeader() { return 0; }

bool GedcomParser::ParseGedcomFile() {
    (void)owner;
    return true;
}
