#pragma once
// GEDCOM date values: a sort key YYYYMMDD and the four-digit year.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gedcom/WordMemo.h"

// What a word that does not begin with a digit means in a date, by the list
// tests of the date reader in their order.
enum class DateWordKind : uint8_t { Qualifier, RangeEnd, To, Month, Other };
struct DateWordMeaning {
    DateWordKind kind = DateWordKind::Other;
    const char* month = nullptr;   // for a month: its two-digit number
};
// The meanings of the words met in dates so far (dates use few different
// words); each reader of dates keeps its own. A word of up to four
// characters (most of them) is kept by its bytes, a longer one by its hash.
class DateWords {
public:
    // classify(word) for a word not met before; length: the word's.
    template <class Classify>
    DateWordMeaning Get(const char* word, size_t length, Classify classify) {
        return length <= 4 ? shortWords_.Get(word, classify) : longWords_.Get(word, classify);
    }

private:
    TagMemo<DateWordMeaning, 6> shortWords_;
    WordMemo<DateWordMeaning, 64, 36> longWords_;
};

// The sort key of a date text (0 when it has no usable year). The text is
// converted to upper case in place; yearOut (at least 5 bytes) receives the
// year as four digits, or an empty text. The meanings of its words are
// looked up in, and added to, `words`.
int32_t DateSortKey(char* dateText, char* yearOut, DateWords& words);

// The date field of an event: at most 35 characters.
constexpr size_t DateFieldSize = 36;

// Where a date value's text begins: after its last '@' (the end of a
// calendar escape such as "@#DJULIAN@") and the blanks after it.
inline const char* DateAfterEscape(const char* value) {
    const char* at = std::strrchr(value, '@');
    if (!at) return value;
    ++at;
    while (*at == ' ') ++at;
    return at;
}

// An event's date field as a DATE value fills it when the field is empty:
// the text after the escape, cut to the field's size and upper-cased
// (DateSortKey), with its sort key and year.
struct DateField {
    int32_t key = 0;
    char year[5] = "";
    char text[DateFieldSize] = "";
};
void FillDateField(const char* value, DateField& out, DateWords& words);

// "01" to "13" for a month word of the calendar (0 Gregorian, 1 French
// republican, 2 Hebrew), "00" when the word is none of them.
const char* MonthNumber(const char* word, int calendar);
