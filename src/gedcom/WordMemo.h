#pragma once
// Answers worked out once per distinct word and kept in a small table by the
// word's hash (FNV-1a); a word that does not fit a slot is worked out each
// time. A later word of the same hash takes the slot over.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/Helpers.h"

template <class Value, size_t Slots, size_t WordSize>
class WordMemo {
public:
    // classify(word) for a word not met before (or pushed out since).
    template <class Classify>
    Value Get(const char* word, Classify classify) {
        size_t length = 0;
        Slot& k = slots_[HashText(word, &length) % Slots];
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
