#pragma once
// The GEDCOM reader's part of the program-wide state (run/ProgramState.h):
// the ICU transliterator, made when the reader first needs it and dropped
// with the state's Reset. It stays program-wide rather than in the parser:
// it is costly to make and holds nothing of any one parse.

#include <memory>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

struct ReaderState {
    ReaderState();
    ~ReaderState();

    // ICU's Latin-to-ASCII rules, made on first use; none when ICU has not
    // got them.
    icu::Transliterator* LatinToAscii();

private:
    std::unique_ptr<icu::Transliterator> latinToAscii_;
    bool latinToAsciiMade_ = false;
};

// The reader's part of Program(), made when first asked for.
ReaderState& Reader();
