#pragma once
// Turning the values of a GEDCOM file into Windows-1252, the character set
// the handheld shows: ANSEL by its own table, UTF-8 (and UTF-16 input, which
// the input file hands over as UTF-8), code page 437 and Mac Roman through
// ICU, everything else as it is.

#include <cstdint>
#include <memory>

enum class ValueCharset { AsIs, Ansel, Utf8, CodePage437, MacRoman };

struct ReaderState;

// The Windows-1252 byte for a Unicode code point: the character itself when
// Windows-1252 has it, else its base letter ('ł' gives 'l'), else '?'.
unsigned char ToWindows1252(int32_t codePoint);

// ANSEL to Windows-1252, in place; the result is never longer than the text.
void DecodeAnselText(char* text);
// Every tab of a value becomes a blank, as before its character set is decoded.
void TabsToSpaces(char* text);

class CharsetDecoder {
public:
    CharsetDecoder();
    ~CharsetDecoder();
    CharsetDecoder(const CharsetDecoder&) = delete;
    CharsetDecoder& operator=(const CharsetDecoder&) = delete;

    void Select(ValueCharset charset);
    ValueCharset Selected() const { return charset_; }
    // Converts the text to Windows-1252 in place; never makes it longer.
    void Decode(char* text) const;

    // A decoder of the same character set for another thread, giving the
    // same results: it shares nothing with this one or with the program-wide
    // state (a cache and an ICU transliterator of its own).
    std::unique_ptr<CharsetDecoder> ForAnotherThread() const;

private:
    ValueCharset charset_ = ValueCharset::AsIs;
    unsigned char byteTable_[256];                 // for the 8-bit code pages
    mutable std::unique_ptr<unsigned char[]> bmpCache_;   // UTF-8: results per code point, 0 = not yet known
    // A decoder for another thread: the reader state whose transliterator
    // it uses, instead of the program's.
    std::unique_ptr<ReaderState> ownReader_;
};
