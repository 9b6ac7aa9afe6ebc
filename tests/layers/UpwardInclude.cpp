// Compiled against the runtime layer's include root by the build's layer
// test: the GEDCOM reader lies above the runtime, so this must not compile.
#include "gedcom/GedcomFile.h"
