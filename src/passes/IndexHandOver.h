#pragma once
// The name index handed from DBCreateIndex to DBIndiRefSwap in memory: the
// lines "_tmp-Ix.dat" would hold, in the order it would hold them (the
// identifier's bytes, then the flag, then the entry number). DBIndiRefSwap
// loads its lookup array from them as from the file and releases them.

#include <cstddef>
#include <cstdint>
#include <vector>

struct IndexHandOver {
    struct Line {
        std::size_t text;   // where the identifier (terminated) begins in Text
        uint32_t entry;     // the individual line's position
        uint16_t length;    // of the identifier
        bool alternate;     // an alternate-name line
    };
    std::vector<char> Text;
    std::vector<Line> Lines;

    const char* Identifier(const Line& l) const { return Text.data() + l.text; }
    // Gives the memory back.
    void Release() {
        std::vector<char>().swap(Text);
        std::vector<Line>().swap(Lines);
    }
};
