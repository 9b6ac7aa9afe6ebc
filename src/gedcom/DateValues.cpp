/*
 * Turns the text of a GEDCOM date into a sort key YYYYMMDD and a four-digit year. FillDateField
 * takes the text after any calendar escape, cuts it to 35 characters and passes it to DateSortKey.
 * DateSortKey upper-cases it, splits it into words and numbers, and asks the caller's DateWords
 * for the meaning of each word. A new word is classified once by Classify, which tests the lists
 * of words and, for a month, gets its two-digit number from MonthNumberOf.
 */
#include "gedcom/DateValues.h"

#include <cstring>


namespace {

const char* const Qualifiers = "ABT,ABOUT,CALCULATED,ESTIMATED,BEFORE,AFTER,BTW,BETWEEN,FROM,INT";
const char* const RangeEnds = "AND,/-";
const char* const GregorianList = "JAN,FEB,MAR,APR,MAY,JUN,JUL,AUG,SEP,OCT,NOV,DEC";
const char* const FrenchList = "VEND,BRUM,FRIM,NIVO,PLUV,VENT,GERM,FLOR,PRAI,MESS,THER,FRUC,COMP";
const char* const HebrewList = "TSH,CSH,KSL,TVT,SHV,ADR,ADS,NSN,IYR,SVN,TMZ,AAV,ELL";

const char* const MonthWords[3][13] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC", ""},
    {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM", "FLOR", "PRAI", "MESS", "THER",
     "FRUC", "COMP"},
    {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS", "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"},
};
const char* const MonthNumbers[14] = {"00", "01", "02", "03", "04", "05", "06",
                                      "07", "08", "09", "10", "11", "12", "13"};

// A word "is in" a list when it occurs anywhere inside the list's text.
bool In(const char* word, const char* list) { return std::strstr(list, word) != nullptr; }

// Declared ahead because Classify calls it before its definition below.
const char* MonthNumberOf(const char* word, int calendar);

using WordKind = DateWordKind;
using WordMeaning = DateWordMeaning;

// The lists are tested in this order, so the first match decides: "BET" is found inside "BETWEEN"
// and counts as a qualifier, "AND" ends a range and "MAY" becomes a month with "05".
WordMeaning Classify(const char* word) {
    if (In(word, Qualifiers)) return {WordKind::Qualifier};
    if (In(word, RangeEnds)) return {WordKind::RangeEnd};
    if (In(word, "TO")) return {WordKind::To};
    if (In(word, GregorianList)) return {WordKind::Month, MonthNumberOf(word, 0)};
    if (In(word, FrenchList)) return {WordKind::Month, MonthNumberOf(word, 1)};
    if (In(word, HebrewList)) return {WordKind::Month, MonthNumberOf(word, 2)};
    return {};
}

// The characters of a date as its reader tells them apart: those of words
// (and the digits among them), word separators, and the two characters that
// end what is read.
enum DateCharKind : uint8_t { WordChar, Digit, Separator, Stop };
struct DateCharTable {
    uint8_t kind[256];
};
// Bytes not set here stay 0, WordChar, so letters and every other byte are word characters.
constexpr DateCharTable MakeDateChars() {
    DateCharTable t{};
    for (int c = '0'; c <= '9'; ++c) t.kind[c] = Digit;
    t.kind[int(' ')] = t.kind[int(',')] = t.kind[int('.')] = Separator;
    t.kind[int('-')] = t.kind[int('/')] = Stop;
    return t;
}
constexpr DateCharTable DateChars = MakeDateChars();

}  // namespace

const char* MonthNumber(const char* word, int calendar) { return MonthNumberOf(word, calendar); }

namespace {
const char* MonthNumberOf(const char* word, int calendar) {
    // A calendar outside 0 to 2 gives "00", as an unknown word does.
    if (calendar < 0 || calendar > 2) return MonthNumbers[0];
    // The empty 13th Gregorian entry is skipped, so no word can match it.
    for (int m = 0; m < 13; ++m)
        if (MonthWords[calendar][m][0] && std::strcmp(word, MonthWords[calendar][m]) == 0)
            return MonthNumbers[m + 1];
    return MonthNumbers[0];
}
}  // namespace

// Example "12 MAR 1850": 12 is a day, MAR gives "03" and 1850 is the year, so the key is 1850 *
// 10000 + 3 * 100 + 12 = 18500312 and yearOut gets "1850".
int32_t DateSortKey(char* dateText, char* yearOut, DateWords& words) {
    yearOut[0] = '\0';
    // An empty text gives 0 and leaves yearOut empty.
    if (!dateText[0]) return 0;
    size_t length = 0;
    for (; dateText[length]; ++length) {
        const char c = dateText[length];
        if (c >= 'a' && c <= 'z') dateText[length] = static_cast<char>(c - 'a' + 'A');
    }
    if (dateText[0] == '(') return 0;              // a date phrase

    // Only the first 35 characters are read, and those only up to the first
    // '-' or '/'. Words are separated by blanks, commas and dots.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dateText);
    const unsigned char* const end = p + (length < 35 ? length : 35);
    int day = 0, year = 0;
    const char* month = "00";
    for (;;) {
        while (p < end && DateChars.kind[*p] == Separator) ++p;
        if (p == end || DateChars.kind[*p] == Stop) break;
        const unsigned char* const word = p;

        // No list holds a digit, so a word that begins with one is a number.
        if (DateChars.kind[*p] == Digit) {
            long n = 0;
            // Digits are read only while n < 100000, so a long number stops growing and falls
            // outside both ranges below.
            for (; p < end && DateChars.kind[*p] == Digit && n < 100000; ++p) n = n * 10 + (*p - '0');
            while (p < end && DateChars.kind[*p] <= Digit) ++p;
            // A later number replaces an earlier day or year. A number of 0 or 9999 and above is
            // ignored.
            if (n >= 1 && n <= 31) day = static_cast<int>(n);
            else if (n >= 32 && n <= 9998) year = static_cast<int>(n);
            continue;
        }
        while (p < end && DateChars.kind[*p] <= Digit) ++p;
        // A word is at most 35 bytes, since end lies at most 35 bytes past the start, so it fits
        // with its terminator.
        char text[36];
        const size_t wordLength = size_t(p - word);
        std::memcpy(text, word, wordLength);
        text[wordLength] = '\0';
        const WordMeaning meaning = words.Get(text, wordLength, Classify);
        if (meaning.kind == WordKind::Qualifier) continue;
        if (meaning.kind == WordKind::RangeEnd) break;
        // In "FROM 1800 TO 1850" the TO comes after a year, so reading stops and the key uses
        // 1800.
        if (meaning.kind == WordKind::To) {
            if (year) break;
            continue;
        }
        if (meaning.kind == WordKind::Month) month = meaning.month;
    }
    // Without a year the month and day are dropped and the key is 0.
    if (!year) return 0;
    // year is 32 to 9998: four digits.
    yearOut[0] = static_cast<char>('0' + year / 1000);
    yearOut[1] = static_cast<char>('0' + year / 100 % 10);
    yearOut[2] = static_cast<char>('0' + year / 10 % 10);
    yearOut[3] = static_cast<char>('0' + year % 10);
    yearOut[4] = '\0';
    // month is always two digits from MonthNumbers or the initial "00".
    return year * 10000 + ((month[0] - '0') * 10 + (month[1] - '0')) * 100 + day;
}

void FillDateField(const char* value, DateField& out, DateWords& words) {
    const char* text = DateAfterEscape(value);
    // The value is cut to 35 characters. Only out.text is upper-cased, never the value.
    const size_t n = strnlen(text, DateFieldSize - 1);
    std::memcpy(out.text, text, n);
    out.text[n] = '\0';
    out.key = DateSortKey(out.text, out.year, words);
}
