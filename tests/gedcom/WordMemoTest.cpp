// The memos of answers by tag and by word: every tag or word gets its own
// answer, however many share a slot, fill the table or are too long to keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom/WordMemo.h"

namespace {

// A different answer for (nearly) every text, so that an answer given for the
// wrong text shows.
uint32_t Answer(const char* text) {
    uint32_t h = 7;
    for (const char* p = text; *p; ++p) h = h * 31 + static_cast<unsigned char>(*p);
    return h;
}

// Tags of one to six characters: more than the small tables hold, so that
// slots are shared, runs of taken slots are passed over and some tags find
// no slot at all.
std::vector<std::string> ManyTags() {
    std::vector<std::string> tags = {"", "A", "NAME", "NAM", "AME", "_UID", "_APID", "PHRASE", "CONT", "CONC"};
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b : {'A', 'M', 'Z'}) tags.push_back(std::string{a, b, 'R', 'T'});
    return tags;
}

TEST(WordMemo, TagsGetTheirOwnAnswerWhateverTheirSlots) {
    TagMemo<uint32_t, 4> memo;   // 16 slots for some 90 tags
    int classified = 0;
    auto classify = [&](const char* tag) {
        ++classified;
        return Answer(tag);
    };
    const std::vector<std::string> tags = ManyTags();
    for (int round = 0; round < 3; ++round)
        for (const std::string& tag : tags) EXPECT_EQ(memo.Get(tag.c_str(), classify), Answer(tag.c_str())) << tag;

    // Tags met again that were kept are not worked out again.
    TagMemo<uint32_t, 7> roomy;
    classified = 0;
    for (const char* tag : {"BIRT", "DEAT", "BIRT", "PLAC", "DEAT", "PLAC"}) roomy.Get(tag, classify);
    EXPECT_EQ(classified, 3);
}

TEST(WordMemo, WordsGetTheirOwnAnswerWhateverTheirSlots) {
    WordMemo<uint32_t, 8, 6> memo;   // 8 slots, words of up to 5 characters kept
    auto classify = [](const char* word) { return Answer(word); };
    const std::vector<std::string> words = ManyTags();
    for (int round = 0; round < 3; ++round)
        for (const std::string& word : words)
            EXPECT_EQ(memo.Get(word.c_str(), classify), Answer(word.c_str())) << word;
}

}  // namespace
