#pragma once
// Sort keys of the sorted text files and their comparison.
//
// A key is first built as text from the line (MakeSortKey). It can then be
// compared in two ways that always agree:
// - as a collation key (KeyCollator::Collate), whose bytes compare in the
//   order of the user's locale; building one costs the collation of every
//   character of the key, blank padding included;
// - as a KeyValue (KeyCollator::Prepare): a prefix that settles most
//   comparisons with one integer comparison, and the key text, which the
//   locale's string comparison reads only where the prefixes do not decide,
//   and only from near the first difference. The sort uses this one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct UCollator;

enum SortKeyKind { NameKey, FirstColumnKey, IndexKey };

// Longest key text, in characters (bytes of Windows-1252 text).
constexpr int SortKeyCapacity = 224;

// Writes the key text of one line (length bytes, its newline included when it
// has one; the newline never enters the key) into key, which holds at least
// SortKeyCapacity + 1 bytes, terminates it and returns its length.
int MakeSortKey(SortKeyKind kind, const char* line, size_t length, char* key);

// How many of the first bytes of a line of length bytes its key depends on:
// MakeSortKey gives the line cut to that many bytes the same key.
size_t KeyBytes(SortKeyKind kind, size_t length);

// The key text MakeSortKey gives an individual line of these columns, from
// the columns themselves.
int MakeNameKey(std::string_view surname, std::string_view given, std::string_view suffix, std::string_view lifespan,
                char* key);

// The bytes a key compares by, with its first eight bytes kept as a number
// so that most comparisons are settled by one integer comparison.
class CollationKey {
public:
    CollationKey();

    const uint8_t* data() const { return bytes_.data(); }
    uint32_t size() const { return size_; }
    uint64_t prefix() const { return prefix_; }

    void Assign(const CollationKey& other);
    void Swap(CollationKey& other) noexcept {
        bytes_.swap(other.bytes_);
        std::swap(size_, other.size_);
        std::swap(prefix_, other.prefix_);
    }
    void Clear() { size_ = 0; prefix_ = 0; }

    // Room for n bytes; keeps the storage when it is large enough.
    uint8_t* Reserve(uint32_t n);
    // Marks the first n reserved bytes as the key and computes the prefix.
    void SetSize(uint32_t n);

private:
    std::vector<uint8_t> bytes_;
    uint32_t size_ = 0;
    uint64_t prefix_ = 0;
};

// Negative, zero or positive as a sorts before, with or after b.
inline int CompareCollationKeys(const CollationKey& a, const CollationKey& b) {
    if (a.prefix() != b.prefix()) return a.prefix() < b.prefix() ? -1 : 1;
    // Equal prefixes: the first min(8, size) bytes agree (a short key's prefix
    // is filled with zero bytes, so the sizes still decide between them).
    uint32_t n = a.size() < b.size() ? a.size() : b.size();
    if (n > 8) {
        int c = std::memcmp(a.data() + 8, b.data() + 8, n - 8);
        if (c != 0) return c;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A key ready for comparing (KeyCollator::Prepare): its prefix and its text
// as the comparison reads it (UTF-16 under a locale collation, the bytes with
// ASCII capitals made small without one, see Bytes).
//
// The prefix: without a locale collation the first eight bytes of the text,
// zero-filled. Under one, the first primary weights of the key (the weights
// that order it before accents and case count), each by its rank among the
// weights of the code page's characters, 8 bits from the top, as far as the
// key's first characters have weights known apart from their neighbours;
// prefixInfo holds their number (0 to 8) and PrefixComplete when the key has
// no further primary weight.
struct KeyValue {
    uint64_t prefix = 0;
    uint8_t prefixInfo = 0;
    uint32_t length = 0;
    char16_t text[SortKeyCapacity];
    // The text without a locale collation: one byte a character.
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(text); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(text); }
};

// Turns key texts into collation keys. With a locale collation (any locale
// but "C" and "POSIX") the key is the locale's case-insensitive string-sort
// key: secondary strength, blanks and punctuation significant and ordered
// before digits, digits before letters. Without one the key is the text with
// ASCII capitals turned into small letters, compared byte by byte.
class KeyCollator {
public:
    // Uses the collation of the process's current LC_COLLATE locale.
    KeyCollator();
    // Uses the collation of the named POSIX locale ("de_DE.UTF-8", "C", ...).
    explicit KeyCollator(const std::string& posixLocale);
    ~KeyCollator();
    KeyCollator(const KeyCollator&) = delete;
    KeyCollator& operator=(const KeyCollator&) = delete;

    bool UsesLocaleCollation() const { return collator_ != nullptr; }
    // The locale whose collation is used ("" for the byte comparison).
    const std::string& CollationLocale() const { return locale_; }

    // Collation key of the Windows-1252 key text text[0..length).
    void Collate(const char* text, int length, CollationKey& out) const;

    // Convenience for tests and tools: compares two key texts by their
    // collation keys.
    int Compare(const std::string& a, const std::string& b) const;

    // The KeyValue of the key text text[0..length), length at most
    // SortKeyCapacity.
    void Prepare(const char* text, int length, KeyValue& out) const;
    // Only the text of the KeyValue, for a value whose prefix is known.
    void PrepareText(const char* text, int length, KeyValue& out) const;
    // Negative, zero or positive as a sorts before, with or after b: the same
    // as comparing their collation keys.
    int CompareValues(const KeyValue& a, const KeyValue& b) const {
        int c = ComparePrefixes(a.prefix, a.prefixInfo, b.prefix, b.prefixInfo);
        return c != 0 ? c : CompareTexts(a, b);
    }
    // The order of two keys as far as their prefixes tell it: negative or
    // positive, or 0 when only their texts can tell.
    int ComparePrefixes(uint64_t a, uint8_t aInfo, uint64_t b, uint8_t bInfo) const {
        if (!collator_) return a == b ? 0 : (a < b ? -1 : 1);
        const int na = aInfo & PrefixCountMask, nb = bInfo & PrefixCountMask;
        const int n = na < nb ? na : nb;
        if (n > 0) {
            const uint64_t ha = a >> (64 - 8 * n), hb = b >> (64 - 8 * n);
            if (ha != hb) return ha < hb ? -1 : 1;
        }
        // One key's primary weights end where the other's go on.
        if (na < nb && (aInfo & PrefixComplete)) return -1;
        if (nb < na && (bInfo & PrefixComplete)) return 1;
        return 0;
    }
    static constexpr uint8_t PrefixCountMask = 0x0F;
    static constexpr uint8_t PrefixComplete = 0x80;
    // The comparison of two values whose prefixes are equal.
    int CompareTexts(const KeyValue& a, const KeyValue& b) const;
    // Convenience for tests and tools: compares two key texts by their
    // KeyValues.
    int CompareByValue(const std::string& a, const std::string& b) const;

private:
    void Open(const std::string& posixLocale);

    UCollator* collator_ = nullptr;
    std::string locale_;
    // The string comparison may skip a common start up to a blank in it.
    bool splitsAfterBlank_ = false;
    // Per Windows-1252 byte under a locale collation: its primary weights
    // (up to three, each by its rank from 1 among all the bytes' weights; a
    // count of 0 for a byte with none), or a count of 0xFF where the weights
    // are not known from the byte alone; a starter's weights hold unless a
    // byte of count 0xFF follows it.
    struct ByteWeights {
        uint8_t count[256];
        uint8_t weight[256][3];
        // Begins a contraction of code-page characters.
        bool starter[256];
    };
    std::shared_ptr<const ByteWeights> weights_;
};

// Learns, on a thread of its own, what every collator of the user's collation
// locale needs to know of it (the weights of the code page's characters, kept
// for all later collators of that locale), while the caller goes on with
// other work; the destructor waits for that thread. Sets LC_COLLATE to the
// user's locale, as the sort does.
class CollationWarmup {
public:
    CollationWarmup();
    ~CollationWarmup();
    CollationWarmup(const CollationWarmup&) = delete;
    CollationWarmup& operator=(const CollationWarmup&) = delete;

private:
    std::thread thread_;
};
