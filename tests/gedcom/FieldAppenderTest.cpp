// A field appended to with its length kept gives, append after append, what
// appending to the field as it stands (measured anew) gives: short and long
// texts, the limit reached in the middle of a text, a field that starts full
// or too long.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gedcom/ReaderSupport.h"

namespace {

// The field never holds more than maxChars characters: the text is cut.
void AppendMeasured(char* field, size_t maxChars, const char* text) {
    const size_t have = strnlen(field, maxChars);
    if (have >= maxChars) return;
    const size_t n = strnlen(text, maxChars - have);
    std::memcpy(field + have, text, n);
    field[have + n] = '\0';
}

TEST(FieldAppender, AppendsAsAppendingToTheMeasuredFieldDoes) {
    const std::string longText(40, 'x');
    const char* const texts[] = {"", "a", "\r", " ", "0123456789abcdef", "0123456789abcdefg", longText.c_str(), "yz"};
    for (size_t maxChars : {size_t(0), size_t(1), size_t(5), size_t(16), size_t(17), size_t(50), size_t(200)}) {
        for (const char* start : {"", "ab", "0123456789"}) {
            char kept[256], measured[256], cut[256];
            std::strcpy(kept, start);
            std::strcpy(measured, start);
            std::strcpy(cut, start);
            FieldAppender field(kept, maxChars);
            for (int round = 0; round < 3; ++round) {
                for (const char* text : texts) {
                    field.Append(text);
                    AppendMeasured(measured, maxChars, text);
                    GedcomParser::AppendCut(cut, maxChars, text);
                    ASSERT_STREQ(kept, measured) << maxChars << " '" << start << "' + '" << text << "'";
                    ASSERT_STREQ(cut, measured) << maxChars << " '" << start << "' + '" << text << "'";
                    const size_t length = std::strlen(measured);
                    const char last = length > 0 && length <= maxChars ? measured[length - 1] : field.Last();
                    EXPECT_EQ(field.Last(), last) << maxChars;
                }
            }
        }
    }
}

}  // namespace
