/*
 * Makes the reader's program-wide state on demand and builds ICU's Latin-ASCII transliterator only
 * once.
 */
#include "gedcom/ReaderState.h"

#include <unicode/translit.h>

#include "run/ProgramState.h"

ReaderState::ReaderState() = default;
ReaderState::~ReaderState() = default;

icu::Transliterator* ReaderState::LatinToAscii() {
    if (!latinToAsciiMade_) {
        // The flag is set before creation, so a failed creation is not retried and later calls
        // return null.
        latinToAsciiMade_ = true;
        UErrorCode err = U_ZERO_ERROR;
        latinToAscii_.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, err));
        if (U_FAILURE(err)) latinToAscii_.reset();
    }
    return latinToAscii_.get();
}

ReaderState& Reader() {
    auto& part = Program().reader;
    if (!part) part = {new ReaderState, [](ReaderState* state) { delete state; }};
    return *part;
}
