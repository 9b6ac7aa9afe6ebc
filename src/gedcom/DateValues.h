#pragma once
// GEDCOM date values: a sort key YYYYMMDD and the four-digit year.

#include <cstdint>

// The sort key of a date text (0 when it has no usable year). The text is
// converted to upper case in place; yearOut (at least 5 bytes) receives the
// year as four digits, or an empty text.
int32_t DateSortKey(char* dateText, char* yearOut);

// "01" to "13" for a month word of the calendar (0 Gregorian, 1 French
// republican, 2 Hebrew), "00" when the word is none of them.
const char* MonthNumber(const char* word, int calendar);
