#include "sort/SortKey.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "run/FileLayouts.h"
#include "run/Windows1252.h"

namespace {

// Byte by byte: the code points of the Windows-1252 bytes, and the bytes
// with ASCII capitals made small.
struct ByteTables {
    char16_t wide[256];
    uint8_t lowered[256];
    ByteTables() {
        for (int c = 0; c < 256; ++c) {
            wide[c] = Windows1252CodePoint(static_cast<unsigned char>(c));
            lowered[c] = uint8_t((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
        }
    }
};
const ByteTables Tables;
const char16_t* const Wide = Tables.wide;
const uint8_t* const Lowered = Tables.lowered;

// Appends src[0..n) to key at *len, cut so that the key keeps at most cap
// characters.
inline void Append(char* key, int& len, const char* src, size_t n, int cap) {
    if (len >= cap) return;
    size_t room = size_t(cap - len);
    if (n > room) n = room;
    std::memcpy(key + len, src, n);
    len += int(n);
}

inline void Fill(char* key, int& len, char c, int count, int cap) {
    if (count > cap - len) count = cap - len;
    if (count <= 0) return;
    std::memset(key + len, c, size_t(count));
    len += count;
}

struct Column {
    const char* text = "";
    size_t length = 0;
};

// Columns 1 to count of a tab-separated text (no newline), 1-based.
void SplitColumns(const char* text, size_t length, Column* cols, int count) {
    const char* p = text;
    const char* end = text + length;
    for (int i = 1; i <= count; ++i) {
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
        const char* stop = tab ? tab : end;
        cols[i].text = p;
        cols[i].length = size_t(stop - p);
        if (!tab) {
            for (int j = i + 1; j <= count; ++j) cols[j] = Column{};
            return;
        }
        p = tab + 1;
    }
}

inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next white-space separated word of text[pos..length).
Column NextWord(const char* text, size_t length, size_t& pos) {
    while (pos < length && IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t start = pos;
    while (pos < length && !IsBlank(static_cast<unsigned char>(text[pos]))) ++pos;
    return Column{text + start, pos - start};
}

// The individual file's key: surname, given names and suffix, each padded
// to its width (run/FileLayouts.h), then the start of the lifespan.
constexpr int LifespanChars = 4;
constexpr int FirstColumnChars = 29;

void PadColumn(char* key, int& len, const Column& col, int width) {
    int before = len;
    Append(key, len, col.text, col.length < size_t(width) ? col.length : size_t(width),
           SortKeyCapacity);
    Fill(key, len, ' ', width - (len - before), SortKeyCapacity);
}

// The number of leading characters in which x[0..n) and y[0..n) agree.
uint32_t CommonStart(const char16_t* x, const char16_t* y, uint32_t n) {
    uint32_t k = 0;
#ifdef __SSE2__
    for (; k + 8 <= n; k += 8) {
        __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
        unsigned differ = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(u, v))) ^ 0xFFFFu;
        if (differ != 0) return k + uint32_t(__builtin_ctz(differ)) / 2;
    }
#endif
    while (k < n && x[k] == y[k]) ++k;
    return k;
}

// True when a comparison may start right after a blank that both texts
// share with all before it: no contraction and no context of a mapping holds
// a blank, so the weights before and after it are made independently, and
// the secondary weights are compared from the front.
bool BlankEndsEveryMapping(const UCollator* coll, const USet* contractions) {
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &status) != UCOL_OFF || U_FAILURE(status)) return false;
    bool blankFree = true;
    const int32_t count = uset_getItemCount(contractions);
    for (int32_t i = 0; i < count && blankFree; ++i) {
        UChar32 first = 0, last = 0;
        UChar text[64];
        int32_t length = uset_getItem(contractions, i, &first, &last, text, 64, &status);
        if (U_FAILURE(status) || length > 64) {
            blankFree = false;
        } else if (length == 0) {
            blankFree = !(first <= 0x20 && 0x20 <= last);
        } else {
            for (int32_t j = 0; j < length; ++j)
                if (text[j] == 0x20) blankFree = false;
        }
    }
    return blankFree;
}

// The primary weights of each Windows-1252 byte, from the collation elements
// of the character alone. Only contractions (and contexts of mappings) made
// of code-page characters alone can apply to a key text: a character inside
// one, not at its start, has weights that depend on its neighbours and is
// not described (count 0xFF); one at the start of one keeps its own weights
// unless such a character follows (starter). Neither is a character whose
// weights need more than 16 bits, or that has more than three.
void FillByteWeights(const UCollator* coll, const USet* contractions, uint8_t* count, uint8_t (*weight)[3],
                     bool* starter) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<bool> follower(256, false);
    for (int c = 0; c < 256; ++c) starter[c] = false;
    auto byteOf = [](UChar u) {
        for (int c = 0; c < 256; ++c)
            if (Wide[c] == u) return c;
        return -1;
    };
    const int32_t items = uset_getItemCount(contractions);
    for (int32_t i = 0; i < items; ++i) {
        UChar32 first = 0, last = 0;
        UChar text[64];
        int32_t length = uset_getItem(contractions, i, &first, &last, text, 64, &status);
        if (U_FAILURE(status) || length > 64) {
            // Not readable: nothing is described.
            for (int c = 0; c < 256; ++c) follower[size_t(c)] = true;
            status = U_ZERO_ERROR;
            continue;
        }
        if (length == 0) continue;   // a range of single code points: no neighbours involved
        int bytes[64] = {};
        bool inCodePage = true;
        for (int32_t j = 0; j < length && inCodePage; ++j) inCodePage = (bytes[j] = byteOf(text[j])) >= 0;
        if (!inCodePage) continue;
        starter[bytes[0]] = true;
        for (int32_t j = 1; j < length; ++j) follower[size_t(bytes[j])] = true;
    }
    uint16_t primaries[256][3];
    for (int c = 0; c < 256; ++c) {
        count[c] = 0xFF;
        if (follower[size_t(c)]) continue;
        const UChar u = Wide[c];
        UCollationElements* elements = ucol_openElements(coll, &u, 1, &status);
        if (U_FAILURE(status) || !elements) {
            status = U_ZERO_ERROR;
            continue;
        }
        uint8_t n = 0;
        bool described = true;
        for (int32_t ce; described && (ce = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
            // A continuation element (a primary of more than two bytes, or a
            // longer secondary or tertiary weight) is marked in the low bits.
            if ((ce & 0xC0) == 0xC0) described = false;
            const uint16_t primary = uint16_t(uint32_t(ce) >> 16);
            if (primary == 0) continue;
            if (n == 3) described = false;
            else primaries[c][n++] = primary;
        }
        ucol_closeElements(elements);
        if (described && U_SUCCESS(status)) count[c] = n;
        status = U_ZERO_ERROR;
    }
    // The weights by rank: one byte each, in the same order.
    std::vector<uint16_t> distinct;
    for (int c = 0; c < 256; ++c)
        if (count[c] != 0xFF) distinct.insert(distinct.end(), primaries[c], primaries[c] + count[c]);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (int c = 0; c < 256; ++c) {
        if (count[c] == 0xFF) continue;
        if (distinct.size() > 255) {
            count[c] = 0xFF;
            continue;
        }
        for (int w = 0; w < count[c]; ++w)
            weight[c][w] = uint8_t(1 + (std::lower_bound(distinct.begin(), distinct.end(), primaries[c][w]) - distinct.begin()));
    }
}

}  // namespace

namespace {

int NameKeyText(const Column& surname, const Column& given, const Column& suffix, const Column& lifespan, char* key) {
    int len = 0;
    PadColumn(key, len, surname, SurnameWidth);
    PadColumn(key, len, given, GivenNamesWidth);
    PadColumn(key, len, suffix, NameSuffixWidth);
    Append(key, len, lifespan.text, lifespan.length < size_t(LifespanChars) ? lifespan.length : size_t(LifespanChars),
           SortKeyCapacity);
    return len;
}

}  // namespace

int MakeNameKey(std::string_view surname, std::string_view given, std::string_view suffix, std::string_view lifespan,
                char* key) {
    auto column = [](std::string_view text) { return text.empty() ? Column{} : Column{text.data(), text.size()}; };
    const int len = NameKeyText(column(surname), column(given), column(suffix), column(lifespan), key);
    key[len] = '\0';
    return len;
}

size_t KeyBytes(SortKeyKind kind, size_t length) {
    // The first column's key stops at its tab or after FirstColumnChars
    // characters: one byte more tells which.
    if (kind == FirstColumnKey) return std::min(length, size_t(FirstColumnChars) + 1);
    return length;
}

int MakeSortKey(SortKeyKind kind, const char* line, size_t length, char* key) {
    if (length > 0 && line[length - 1] == '\n') --length;
    int len = 0;
    switch (kind) {
    case NameKey: {
        constexpr int Surname = int(IndiColumn::Surname), Given = int(IndiColumn::GivenNames),
                      Suffix = int(IndiColumn::NameSuffix), Lifespan = int(IndiColumn::Lifespan);
        constexpr int Last = std::max({Surname, Given, Suffix, Lifespan});
        Column cols[Last + 1];
        SplitColumns(line, length, cols, Last);
        len = NameKeyText(cols[Surname], cols[Given], cols[Suffix], cols[Lifespan], key);
        break;
    }
    case FirstColumnKey: {
        const char* tab = static_cast<const char*>(std::memchr(line, '\t', length));
        size_t n = tab ? size_t(tab - line) : length;
        Append(key, len, line, n < size_t(FirstColumnChars) ? n : size_t(FirstColumnChars),
               SortKeyCapacity);
        break;
    }
    case IndexKey: {
        // The index line's columns, as blank-separated words: the id padded
        // to its width, the alternate-name flag, the entry number padded with
        // leading zeros.
        Column words[ColumnCount<IndexColumn> + 1];
        size_t pos = 0;
        for (int k = 1; k <= ColumnCount<IndexColumn>; ++k) words[k] = NextWord(line, length, pos);
        const Column& xref = words[int(IndexColumn::XRef)];
        const Column& entry = words[int(IndexColumn::Entry)];
        const Column& flag = words[int(IndexColumn::AltNameFlag)];
        Append(key, len, xref.text, xref.length, SortKeyCapacity);
        Fill(key, len, ' ', IdWidth - int(xref.length), SortKeyCapacity);
        Append(key, len, flag.text, flag.length, SortKeyCapacity);
        Fill(key, len, '0', EntryNumberWidth - int(entry.length), SortKeyCapacity);
        Append(key, len, entry.text, entry.length, SortKeyCapacity);
        break;
    }
    }
    key[len] = '\0';
    return len;
}

CollationKey::CollationKey() : bytes_(4 * SortKeyCapacity) {}

uint8_t* CollationKey::Reserve(uint32_t n) {
    if (bytes_.size() < n) bytes_.resize(n);
    return bytes_.data();
}

void CollationKey::SetSize(uint32_t n) {
    size_ = n;
    uint64_t p = 0;
    uint32_t m = n < 8 ? n : 8;
    for (uint32_t i = 0; i < m; ++i) p |= uint64_t(bytes_[i]) << (56 - 8 * i);
    prefix_ = p;
}

void CollationKey::Assign(const CollationKey& other) {
    std::memcpy(Reserve(other.size_), other.bytes_.data(), other.size_);
    size_ = other.size_;
    prefix_ = other.prefix_;
}

KeyCollator::KeyCollator() {
    const char* name = std::setlocale(LC_COLLATE, nullptr);
    Open(name ? name : "C");
}

KeyCollator::KeyCollator(const std::string& posixLocale) { Open(posixLocale); }

CollationWarmup::CollationWarmup() {
    std::setlocale(LC_COLLATE, "");
    const char* current = std::setlocale(LC_COLLATE, nullptr);
    const std::string name = current ? current : "C";
    if (name == "C" || name == "POSIX") return;
    try {
        thread_ = std::thread([name] { KeyCollator collator(name); });
    } catch (const std::system_error&) {
        // No thread: the first collator learns it all itself.
    }
}

CollationWarmup::~CollationWarmup() {
    if (thread_.joinable()) thread_.join();
}

KeyCollator::~KeyCollator() {
    if (collator_) ucol_close(collator_);
}

void KeyCollator::Open(const std::string& posixLocale) {
    // "de_DE.UTF-8@euro" names the collation of "de_DE".
    std::string name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open(name.c_str(), &status);
    if (U_FAILURE(status) || !coll) {
        if (coll) ucol_close(coll);
        return;
    }
    ucol_setStrength(coll, UCOL_SECONDARY);
    ucol_setAttribute(coll, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(coll, UCOL_CASE_LEVEL, UCOL_OFF, &status);
    ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    if (U_FAILURE(status)) {
        ucol_close(coll);
        return;
    }
    collator_ = coll;
    locale_ = name;
    // Looking through the contractions takes a while; what they tell of a
    // locale is kept for the next collator of that locale.
    struct Known {
        bool splitsAfterBlank;
        std::shared_ptr<const ByteWeights> weights;
    };
    static std::mutex lock;
    static std::map<std::string, Known> known;
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(name);
    if (it == known.end()) {
        USet* contractions = uset_openEmpty();
        ucol_getContractionsAndExpansions(coll, contractions, nullptr, true, &status);
        Known k{false, nullptr};
        if (U_SUCCESS(status)) {
            k.splitsAfterBlank = BlankEndsEveryMapping(coll, contractions);
            auto w = std::make_shared<ByteWeights>();
            FillByteWeights(coll, contractions, w->count, w->weight, w->starter);
            k.weights = w;
        }
        uset_close(contractions);
        it = known.emplace(name, k).first;
    }
    splitsAfterBlank_ = it->second.splitsAfterBlank;
    weights_ = it->second.weights;
}

void KeyCollator::Collate(const char* text, int length, CollationKey& out) const {
    if (!collator_) {
        uint8_t* dst = out.Reserve(uint32_t(length));
        for (int i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            dst[i] = (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c;
        }
        out.SetSize(uint32_t(length));
        return;
    }
    UChar wide[SortKeyCapacity + 1];
    std::u16string longer;
    const UChar* src = wide;
    if (length <= SortKeyCapacity) {
        for (int i = 0; i < length; ++i) wide[i] = Windows1252CodePoint(static_cast<unsigned char>(text[i]));
    } else {
        longer.resize(size_t(length));
        for (int i = 0; i < length; ++i) longer[size_t(i)] = Windows1252CodePoint(static_cast<unsigned char>(text[i]));
        src = reinterpret_cast<const UChar*>(longer.data());
    }
    // The returned length counts the terminating zero byte, which stays out
    // of the key: a sort key holds no other zero byte.
    uint32_t cap = 4 * SortKeyCapacity;
    uint8_t* dst = out.Reserve(cap);
    int32_t need = ucol_getSortKey(collator_, src, length, dst, int32_t(cap));
    if (need > int32_t(cap)) {
        cap = uint32_t(need);
        dst = out.Reserve(cap);
        need = ucol_getSortKey(collator_, src, length, dst, int32_t(cap));
    }
    out.SetSize(need > 0 ? uint32_t(need - 1) : 0);
}

int KeyCollator::Compare(const std::string& a, const std::string& b) const {
    CollationKey ka, kb;
    Collate(a.data(), int(a.size()), ka);
    Collate(b.data(), int(b.size()), kb);
    return CompareCollationKeys(ka, kb);
}

void KeyCollator::PrepareText(const char* text, int length, KeyValue& out) const {
    if (length > SortKeyCapacity) length = SortKeyCapacity;
    out.length = uint32_t(length);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    // Eight bytes at a time (a key is mostly letters and blank padding),
    // the last few one by one.
    constexpr uint64_t Highs = 0x8080808080808080ull;
    int i = 0;
    if (!collator_) {
        uint8_t* bytes = out.Bytes();
#ifdef __SSE2__
        for (; i + 16 <= length; i += 16) {
            // Signed comparisons: the bytes from 0x80 up are below 'A'.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                                   _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                             _mm_or_si128(v, _mm_and_si128(capitals, _mm_set1_epi8(0x20))));
        }
#endif
        for (; i + 8 <= length; i += 8) {
            uint64_t v;
            std::memcpy(&v, in + i, 8);
            // The ASCII capitals: high bit clear, at least 'A', at most 'Z';
            // each sum stays within its byte.
            const uint64_t low = v & ~Highs;
            const uint64_t capitals = ~v & (low + 0x3F3F3F3F3F3F3F3Full) & ~(low + 0x2525252525252525ull) & Highs;
            v |= capitals >> 2;
            std::memcpy(bytes + i, &v, 8);
        }
        for (; i < length; ++i) bytes[i] = Lowered[in[i]];
        return;
    }
    // Only the bytes 0x80 to 0x9F have code points of their own in
    // Windows-1252; any other byte is its code point.
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i special = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0x80)));
        if (_mm_movemask_epi8(special) != 0) {
            for (int j = 0; j < 16; ++j) out.text[i + j] = Wide[in[i + j]];
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.text + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.text + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        const uint64_t special = v & ~((v << 1) | (v << 2)) & Highs;
        if (special) {
            for (int j = 0; j < 8; ++j) out.text[i + j] = Wide[in[i + j]];
        } else {
            for (int j = 0; j < 8; ++j) out.text[i + j] = char16_t(in[i + j]);
        }
    }
    for (; i < length; ++i) out.text[i] = Wide[in[i]];
}

void KeyCollator::Prepare(const char* text, int length, KeyValue& out) const {
    PrepareText(text, length, out);
    if (!collator_) {
        uint8_t head[8] = {};
        std::memcpy(head, out.Bytes(), out.length < 8 ? out.length : 8);
        uint64_t p = 0;
        for (uint8_t b : head) p = (p << 8) | b;
        out.prefix = p;
        out.prefixInfo = 0;
        return;
    }
    // The first eight primary weights, as far as the characters' own weights
    // reach. Without a locale's byte weights, no prefix: the texts decide.
    uint64_t p = 0;
    int n = 0;
    uint8_t complete = PrefixComplete;
    if (!weights_) complete = 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; complete && i < int(out.length); ++i) {
        const uint8_t count = weights_->count[in[i]];
        if (count == 0xFF || (weights_->starter[in[i]] && i + 1 < int(out.length) &&
                              weights_->count[in[i + 1]] == 0xFF)) {
            complete = 0;
            break;
        }
        for (uint8_t w = 0; w < count; ++w) {
            if (n == 8) {
                complete = 0;
                break;
            }
            p |= uint64_t(weights_->weight[in[i]][w]) << (56 - 8 * n);
            ++n;
        }
    }
    out.prefix = p;
    out.prefixInfo = uint8_t(n | complete);
}

int KeyCollator::CompareTexts(const KeyValue& a, const KeyValue& b) const {
    if (collator_) {
        // The keys often agree over a long start (a surname and its padding).
        // Where the collation lets a comparison begin after a blank, it
        // begins after the last blank of the common start: the common start
        // adds the same weights to both keys at every level.
        uint32_t start = 0;
        if (splitsAfterBlank_) {
            uint32_t n = a.length < b.length ? a.length : b.length;
            uint32_t k = CommonStart(a.text, b.text, n);
            if (k == a.length && k == b.length) return 0;
            for (uint32_t q = k; q > 0; --q)
                if (a.text[q - 1] == u' ') {
                    start = q;
                    break;
                }
        }
        UCollationResult r = ucol_strcoll(collator_, reinterpret_cast<const UChar*>(a.text + start),
                                          int32_t(a.length - start), reinterpret_cast<const UChar*>(b.text + start),
                                          int32_t(b.length - start));
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    uint32_t n = a.length < b.length ? a.length : b.length;
    int c = std::memcmp(a.Bytes(), b.Bytes(), n);
    if (c != 0) return c;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

int KeyCollator::CompareByValue(const std::string& a, const std::string& b) const {
    auto va = std::make_unique<KeyValue>(), vb = std::make_unique<KeyValue>();
    Prepare(a.data(), int(a.size()), *va);
    Prepare(b.data(), int(b.size()), *vb);
    return CompareValues(*va, *vb);
}
