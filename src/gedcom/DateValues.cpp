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

const char* MonthNumberOf(const char* word, int calendar);

using WordKind = DateWordKind;
using WordMeaning = DateWordMeaning;

WordMeaning Classify(const char* word) {
    if (In(word, Qualifiers)) return {WordKind::Qualifier};
    if (In(word, RangeEnds)) return {WordKind::RangeEnd};
    if (In(word, "TO")) return {WordKind::To};
    if (In(word, GregorianList)) return {WordKind::Month, MonthNumberOf(word, 0)};
    if (In(word, FrenchList)) return {WordKind::Month, MonthNumberOf(word, 1)};
    if (In(word, HebrewList)) return {WordKind::Month, MonthNumberOf(word, 2)};
    return {};
}

}  // namespace

const char* MonthNumber(const char* word, int calendar) { return MonthNumberOf(word, calendar); }

namespace {
const char* MonthNumberOf(const char* word, int calendar) {
    if (calendar < 0 || calendar > 2) return MonthNumbers[0];
    for (int m = 0; m < 13; ++m)
        if (MonthWords[calendar][m][0] && std::strcmp(word, MonthWords[calendar][m]) == 0)
            return MonthNumbers[m + 1];
    return MonthNumbers[0];
}
}  // namespace

int32_t DateSortKey(char* dateText, char* yearOut, DateWords& words) {
    yearOut[0] = '\0';
    if (!dateText[0]) return 0;
    size_t length = 0;
    for (; dateText[length]; ++length) {
        const char c = dateText[length];
        if (c >= 'a' && c <= 'z') dateText[length] = static_cast<char>(c - 'a' + 'A');
    }
    if (dateText[0] == '(') return 0;              // a date phrase

    // Only the first 35 characters are read, and those only up to the first
    // '-' or '/'. Words are separated by blanks, commas and dots.
    const char* p = dateText;
    const char* const end = dateText + (length < 35 ? length : 35);
    auto stop = [](char c) { return c == '-' || c == '/'; };
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '.'; };
    int day = 0, year = 0;
    const char* month = "00";
    for (;;) {
        while (p < end && separator(*p)) ++p;
        if (p == end || stop(*p)) break;
        const char* const word = p;
        while (p < end && !separator(*p) && !stop(*p)) ++p;

        // No list holds a digit, so a word that begins with one is a number.
        if (*word >= '0' && *word <= '9') {
            long n = 0;
            for (const char* d = word; d < p && *d >= '0' && *d <= '9' && n < 100000; ++d) n = n * 10 + (*d - '0');
            if (n >= 1 && n <= 31) day = static_cast<int>(n);
            else if (n >= 32 && n <= 9998) year = static_cast<int>(n);
            continue;
        }
        char text[36];
        std::memcpy(text, word, size_t(p - word));
        text[p - word] = '\0';
        const WordMeaning meaning = words.Get(text, Classify);
        if (meaning.kind == WordKind::Qualifier) continue;
        if (meaning.kind == WordKind::RangeEnd) break;
        if (meaning.kind == WordKind::To) {
            if (year) break;
            continue;
        }
        if (meaning.kind == WordKind::Month) month = meaning.month;
    }
    if (!year) return 0;
    for (int i = 3, y = year; i >= 0; --i, y /= 10) yearOut[i] = static_cast<char>('0' + y % 10);
    yearOut[4] = '\0';
    return year * 10000 + ((month[0] - '0') * 10 + (month[1] - '0')) * 100 + day;
}
