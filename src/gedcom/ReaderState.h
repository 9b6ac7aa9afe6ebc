#pragma once
// The GEDCOM reader's part of the program-wide state (run/ProgramState.h):
// the memo tables of its classifications and the ICU transliterator, made
// when the reader first needs them and dropped with the state's Reset.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

// Answers worked out once per distinct word and kept in a small table by the
// word's hash (FNV-1a); a word that does not fit a slot is worked out each
// time. A later word of the same hash takes the slot over.
template <class Value, size_t Slots, size_t WordSize>
class WordMemo {
public:
    // classify(word) for a word not met before (or pushed out since).
    template <class Classify>
    Value Get(const char* word, Classify classify) {
        uint32_t h = 2166136261u;
        size_t length = 0;
        for (; word[length]; ++length) h = (h ^ static_cast<unsigned char>(word[length])) * 16777619u;
        Slot& k = slots_[h % Slots];
        if (k.used && std::strcmp(k.word, word) == 0) return k.value;
        const Value value = classify(word);
        if (length < sizeof k.word) {
            std::memcpy(k.word, word, length + 1);
            k.value = value;
            k.used = true;
        }
        return value;
    }

private:
    struct Slot {
        char word[WordSize];
        Value value;
        bool used;
    };
    Slot slots_[Slots] = {};
};

// What a word that does not begin with a digit means in a date, by the list
// tests of the date reader in their order.
enum class DateWordKind : uint8_t { Qualifier, RangeEnd, To, Month, Other };
struct DateWordMeaning {
    DateWordKind kind = DateWordKind::Other;
    const char* month = nullptr;   // for a month: its two-digit number
};

struct ReaderState {
    ReaderState();
    ~ReaderState();

    WordMemo<DateWordMeaning, 64, 36> DateWords;
    // The branch of the individual record loop of each tag (its Branch value).
    WordMemo<uint8_t, 128, 24> IndividualTags;

    // ICU's Latin-to-ASCII rules, made on first use; none when ICU has not
    // got them.
    icu::Transliterator* LatinToAscii();

private:
    std::unique_ptr<icu::Transliterator> latinToAscii_;
    bool latinToAsciiMade_ = false;
};

// The reader's part of Program(), made when first asked for.
ReaderState& Reader();
