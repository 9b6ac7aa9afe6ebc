// The text of a sort key is prepared eight bytes at a time; it must be what
// the byte-by-byte mapping gives (ASCII capitals made small without a locale,
// the Windows-1252 code points under one) for every byte in every position.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sort/SortKey.h"
#include "sort/SortTestSupport.h"

namespace {

void ExpectEveryByteInEveryPosition(const KeyCollator& collator) {
    std::mt19937 rng(5);
    KeyValue whole, single;
    for (int round = 0; round < 2000; ++round) {
        const int length = int(rng() % 40);
        std::string text(size_t(length), ' ');
        for (char& c : text) c = char(rng() % 256);
        // Every byte value shows up at every offset within a word.
        if (length > 0) text[size_t(round) % size_t(length)] = char(round % 256);
        collator.PrepareText(text.data(), length, whole);
        ASSERT_EQ(whole.length, uint32_t(length));
        for (int i = 0; i < length; ++i) {
            collator.PrepareText(text.data() + i, 1, single);
            if (collator.UsesLocaleCollation())
                ASSERT_EQ(whole.text[i], single.text[0]) << "byte " << int(uint8_t(text[size_t(i)]));
            else
                ASSERT_EQ(whole.Bytes()[i], single.Bytes()[0]) << "byte " << int(uint8_t(text[size_t(i)]));
        }
    }
    // The one-by-one mapping itself.
    const char bytes[] = {'A', 'Z', '@', '[', 'a', char(0x80), char(0x9F), char(0xC1)};
    collator.PrepareText(bytes, 8, whole);
    if (collator.UsesLocaleCollation()) {
        const std::u16string expected = {u'A', u'Z', u'@', u'[', u'a', u'\u20AC', u'\u0178', u'\u00C1'};
        EXPECT_EQ(std::u16string(whole.text, 8), expected);
    } else {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.Bytes()), 8),
                  std::string("az@[a\x80\x9F\xC1"));
    }
}

TEST(KeyText, EightBytesAtATimeAsOneByOne) {
    ExpectEveryByteInEveryPosition(KeyCollator("C"));
    if (LocaleEnv::Available("en_US.UTF-8")) ExpectEveryByteInEveryPosition(KeyCollator("en_US.UTF-8"));
    else ADD_FAILURE() << "en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
}

}  // namespace
