#pragma once
// Answers worked out once per distinct word and kept in a small table by the
// word's hash (FNV-1a). A word whose slot is taken by another tries the next
// few slots (words are never pushed out: a parse meets few distinct ones);
// a word that finds no free slot among them, or is too long for one, is
// worked out each time.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/Helpers.h"

// How many slots a word or tag tries, from its own on.
constexpr unsigned MemoProbes = 8;

template <class Value, size_t Slots, size_t WordSize>
class WordMemo {
public:
    // classify(word) for a word not met before.
    template <class Classify>
    Value Get(const char* word, Classify classify) {
        size_t length = 0;
        size_t at = HashText(word, &length) % Slots;
        for (unsigned probe = 0; probe < MemoProbes; ++probe, at = (at + 1) % Slots) {
            Slot& k = slots_[at];
            if (!k.used) {
                const Value value = classify(word);
                if (length < sizeof k.word) {
                    std::memcpy(k.word, word, length + 1);
                    k.value = value;
                    k.used = true;
                }
                return value;
            }
            if (length < sizeof k.word && std::memcmp(k.word, word, length + 1) == 0) return k.value;
        }
        return classify(word);
    }

private:
    struct Slot {
        char word[WordSize];
        Value value;
        bool used;
    };
    Slot slots_[Slots] = {};
};

// The same for tags: a tag of at most four characters is kept by its bytes
// taken as one number, so that finding its answer costs no hash of a text
// and no comparison of one. A longer tag is worked out each time (such tags
// are rare and name nothing that a memo would speed up).
template <class Value, unsigned SlotBits>
class TagMemo {
public:
    template <class Classify>
    Value Get(const char* tag, Classify classify) {
        uint32_t packed = 0;
        for (int i = 0; i < 4; ++i) {
            if (tag[i] == '\0') return Find(packed, tag, classify);
            packed |= uint32_t(static_cast<unsigned char>(tag[i])) << (8 * i);
        }
        if (tag[4] != '\0') return classify(tag);
        return Find(packed, tag, classify);
    }

private:
    template <class Classify>
    Value Find(uint32_t packed, const char* tag, Classify classify) {
        constexpr uint32_t Mask = (uint32_t(1) << SlotBits) - 1;
        uint32_t at = (packed * 2654435761u) >> (32 - SlotBits);
        for (unsigned probe = 0; probe < MemoProbes; ++probe, at = (at + 1) & Mask) {
            Slot& k = slots_[at];
            if (!k.used) {
                k.value = classify(tag);
                k.tag = packed;
                k.used = true;
                return k.value;
            }
            if (k.tag == packed) return k.value;
        }
        return classify(tag);
    }
    struct Slot {
        uint32_t tag;
        Value value;
        bool used;
    };
    Slot slots_[size_t(1) << SlotBits] = {};
};
