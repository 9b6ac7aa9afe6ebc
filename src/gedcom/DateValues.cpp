#include "gedcom/DateValues.h"

int32_t DateSortKey(char*, char* yearOut) { yearOut[0] = '\0'; return 0; }
const char* MonthNumber(const char*, int) { return "00"; }
