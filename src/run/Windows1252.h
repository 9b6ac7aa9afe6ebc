#pragma once
// The characters of the Windows-1252 code page, in which the intermediate
// files and the database hold their text.

// Code points of the bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own (C1 control) code
// points. Every other byte is its own code point.
inline constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The code point of a Windows-1252 byte.
constexpr char16_t Windows1252CodePoint(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? Windows1252High[c - 0x80] : char16_t(c);
}
