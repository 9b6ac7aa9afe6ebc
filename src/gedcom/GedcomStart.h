#pragma once
// The first check of the header: a GEDCOM file begins with a level-0 HEAD
// line. The header pass makes it before reading the header; the Start
// command makes it on the file (or on a GEDZIP archive's gedcom.ged) before
// it asks any question, so that a file of another kind is refused first.

#include <string>

#include "gedcom/GedzipInput.h"

class LineCursor;

// Reads the first two words of the input (just opened or rewound) and judges
// them: 0 for "0 HEAD", ErrEmptyGedcom when the input holds no word at all,
// ErrNotGedcom otherwise. Whether reading failed is the input's to tell.
int CheckFirstWords(LineCursor& line);

// The first check on the file at path, or on the gedcom.ged of a GEDZIP
// archive, read from the archive without unpacking it. 0 also when the file
// or the archive cannot be read: the Start command's later steps say why.
int CheckGedcomStart(const std::string& path, const GedzipLimits& limits = {});
