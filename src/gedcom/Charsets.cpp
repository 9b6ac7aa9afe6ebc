#include "gedcom/Charsets.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gedcom/ReaderState.h"

namespace {

// The characters of Windows-1252 between 80 and 9F (hexadecimal); the bytes
// A0 to FF are the code points of the same value.
struct HighByte {
    int32_t codePoint;
    unsigned char byte;
};

const std::vector<HighByte>& Windows1252HighBytes() {
    static const std::vector<HighByte> table = [] {
        std::vector<HighByte> t;
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open("windows-1252", &err);
        if (U_FAILURE(err)) return t;
        for (int b = 0x80; b < 0xA0; ++b) {
            char in = static_cast<char>(b);
            UChar out[4];
            err = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
            if (U_SUCCESS(err) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A && out[0] >= 0xA0)
                t.push_back({out[0], static_cast<unsigned char>(b)});
        }
        ucnv_close(cnv);
        return t;
    }();
    return table;
}

// The Windows-1252 byte of a code point that Windows-1252 has, else 0.
unsigned char Direct(int32_t c) {
    if (c > 0 && c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    for (const HighByte& h : Windows1252HighBytes())
        if (h.codePoint == c) return h.byte;
    return 0;
}

bool Printable(unsigned char b) { return b >= 0x20 && b != 0x7F; }

// ToWindows1252 with the reader state that holds the transliterator.
unsigned char Windows1252Of(int32_t c, ReaderState* reader) {
    if (unsigned char b = Direct(c)) return b;

    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    icu::UnicodeString parts;
    if (U_SUCCESS(err) && nfd->getDecomposition(c, parts) && parts.length() > 0) {
        unsigned char b = Direct(parts.char32At(0));
        if (b && Printable(b)) return b;
    }
    // Latin letters without a decomposition ('ł', 'đ', 'ħ', ...) reach their
    // base letter through ICU's Latin-to-ASCII rules.
    if (icu::Transliterator* t = (reader ? *reader : Reader()).LatinToAscii()) {
        icu::UnicodeString s(c);
        t->transliterate(s);
        if (s.countChar32() == 1 && s.char32At(0) != c) {
            unsigned char b = Direct(s.char32At(0));
            if (b && Printable(b)) return b;
        }
    }
    return '?';
}

}  // namespace

unsigned char ToWindows1252(int32_t c) { return Windows1252Of(c, nullptr); }

namespace {

// The ANSEL decoder's tables: what each byte from A1 to DF stands for alone,
// and what each combining diacritic (E0 to FF) makes of the ASCII letter it
// is written before.
struct AnselTables {
    unsigned char single[0x100];            // 0: copied as it is
    unsigned char combined[0x20][0x80];     // [diacritic - E0][letter]; 0: none
};

const AnselTables& Ansel() {
    static const AnselTables tables = [] {
        AnselTables t{};
        // Single characters from A1 to CF; 0 marks the bytes that are copied as they are.
        static const unsigned char singles[0x2F] = {
            /* A1 */ 0x4C, 0xD8, 0xD0, 0xDE, 0xC6, 0x8C, 0x92, 0xB7, 0x62, 0xAE, 0xB1, 0x4F, 0x55, 0x27, 0,
            /* B0 */ 0x27, 0x6C, 0xF8, 0x64, 0xFE, 0xE6, 0x9C, 0x94, 0x6C, 0xA3, 0xF0, 0, 0x6F, 0x75, 0, 0,
            /* C0 */ 0xB0, 0x6C, 0x70, 0xA9, 0x23, 0xBF, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0xDF};
        for (int c = 0xA1; c <= 0xCF; ++c) t.single[c] = singles[c - 0xA1];
        struct Combination {
            unsigned char diacritic;
            const char* letters;
            const char* results;
        };
        static const Combination combinations[] = {
            {0xE1, "AEIOUaeiou", "\xC0\xC8\xCC\xD2\xD9\xE0\xE8\xEC\xF2\xF9"},                   // grave
            {0xE2, "AEIOUYaeiouy", "\xC1\xC9\xCD\xD3\xDA\xDD\xE1\xE9\xED\xF3\xFA\xFD"},       // acute
            {0xE3, "AEIOUaeiou", "\xC2\xCA\xCE\xD4\xDB\xE2\xEA\xEE\xF4\xFB"},                   // circumflex
            {0xE4, "ANOano", "\xC3\xD1\xD5\xE3\xF1\xF5"},                                         // tilde
            {0xE8, "AEIOUYaeiouy", "\xC4\xCB\xCF\xD6\xDC\x9F\xE4\xEB\xEF\xF6\xFC\xFF"},       // umlaut
            {0xE9, "Ss", "\x8A\x9A"},                                                               // caron
            {0xEA, "Aa", "\xC5\xE5"},                                                               // ring
            {0xF0, "Cc", "\xC7\xE7"},                                                               // cedilla
        };
        for (const Combination& c : combinations)
            for (size_t i = 0; c.letters[i]; ++i)
                t.combined[c.diacritic - 0xE0][static_cast<unsigned char>(c.letters[i])] =
                    static_cast<unsigned char>(c.results[i]);
        return t;
    }();
    return tables;
}

}  // namespace

void TabsToSpaces(char* text) {
    for (char* p = text; (p = std::strchr(p, '\t')) != nullptr; ++p) *p = ' ';
}

void DecodeAnselText(char* text) {
    const AnselTables& tables = Ansel();
    unsigned char* in = reinterpret_cast<unsigned char*>(text);
    unsigned char* const end = in + std::strlen(text);
    // Eight ASCII bytes at a time, within the text.
    constexpr uint64_t Highs = 0x8080808080808080ull;
    auto asciiWord = [&](uint64_t& v) {
        if (end - in < 8) return false;
        std::memcpy(&v, in, 8);
        return (v & Highs) == 0;
    };
    uint64_t word = 0;
    // Bytes below A1 stay as they are: nothing to rewrite before the first other one.
    while (asciiWord(word)) in += 8;
    while (in < end && *in < 0xA1) ++in;
    unsigned char* out = in;
    while (in < end) {
        if (asciiWord(word)) {
            // The text is rewritten in place: out never passes in.
            std::memcpy(out, &word, 8);
            in += 8;
            out += 8;
            continue;
        }
        const unsigned char c = *in;
        if (c < 0xA1) {
            *out++ = c;
            ++in;
        } else if (c < 0xE0) {
            const unsigned char s = tables.single[c];
            *out++ = s ? s : c;
            ++in;
        } else {
            // A combining diacritic, written before its letter.
            const unsigned char next = in[1];
            if (next == 0) break;                    // nothing left to combine with
            if (next >= 0xE0) {                      // stacked diacritics: the last one counts
                ++in;
                continue;
            }
            const unsigned char combined = next < 0x80 ? tables.combined[c - 0xE0][next] : 0;
            if (combined) {
                *out++ = combined;
                in += 2;
            } else {
                ++in;                                // the diacritic is dropped; the letter follows
            }
        }
    }
    *out = '\0';
}

CharsetDecoder::CharsetDecoder() : byteTable_{} {
    for (int b = 0; b < 256; ++b) byteTable_[b] = static_cast<unsigned char>(b);
}

CharsetDecoder::~CharsetDecoder() = default;

std::unique_ptr<CharsetDecoder> CharsetDecoder::ForAnotherThread() const {
    auto copy = std::make_unique<CharsetDecoder>();
    copy->charset_ = charset_;
    std::memcpy(copy->byteTable_, byteTable_, sizeof byteTable_);
    copy->ownReader_ = std::make_unique<ReaderState>();
    return copy;
}

void CharsetDecoder::Select(ValueCharset charset) {
    charset_ = charset;
    for (int b = 0; b < 256; ++b) byteTable_[b] = static_cast<unsigned char>(b);
    const char* name = charset == ValueCharset::CodePage437 ? "ibm-437"
                       : charset == ValueCharset::MacRoman  ? "macintosh"
                                                            : nullptr;
    if (!name) return;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &err);
    if (U_FAILURE(err)) return;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        UChar out[4];
        err = U_ZERO_ERROR;
        ucnv_reset(cnv);
        int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
        byteTable_[b] = U_SUCCESS(err) && n == 1 ? ToWindows1252(out[0]) : '?';
    }
    ucnv_close(cnv);
}

void CharsetDecoder::Decode(char* text) const {
    switch (charset_) {
    case ValueCharset::AsIs:
        return;
    case ValueCharset::Ansel:
        DecodeAnselText(text);
        return;
    case ValueCharset::CodePage437:
    case ValueCharset::MacRoman:
        for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = byteTable_[*p];
        return;
    case ValueCharset::Utf8:
        break;
    }

    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // Eight ASCII bytes at a time, within the text.
    constexpr uint64_t Highs = 0x8080808080808080ull;
    uint64_t word = 0;
    auto asciiWord = [&](int32_t at) {
        if (length - at < 8) return false;
        std::memcpy(&word, s + at, 8);
        return (word & Highs) == 0;
    };
    int32_t i = 0;
    while (asciiWord(i)) i += 8;
    while (i < length && s[i] < 0x80) ++i;
    if (i == length) return;                         // plain ASCII: nothing to do

    if (!bmpCache_) bmpCache_.reset(new unsigned char[0x10000]());
    int32_t o = i;
    while (i < length) {
        if (asciiWord(i)) {
            // The text is rewritten in place: o never passes i.
            std::memcpy(text + o, &word, 8);
            i += 8;
            o += 8;
            continue;
        }
        if (s[i] < 0x80) {                           // ASCII stays as it is
            text[o++] = static_cast<char>(s[i++]);
            continue;
        }
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        unsigned char b;
        if (c < 0) {
            // Not UTF-8 at all: the byte is taken as it is.
            b = s[start];
            i = start + 1;
        } else if (c < 0x10000) {
            unsigned char& cached = bmpCache_[c];
            if (!cached) cached = Windows1252Of(c, ownReader_.get());
            b = cached;
        } else {
            b = Windows1252Of(c, ownReader_.get());
        }
        text[o++] = static_cast<char>(b);
    }
    text[o] = '\0';
}
