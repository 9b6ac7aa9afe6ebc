#pragma once
// The receiver of the combined stream: the general line, then the lines of
// each database section (FileLayouts.h), every part closed by EndPart.
// DBCombFiles hands its lines to the database writer this way, one at a
// time, as it reads them from the intermediate files.

#include <cstddef>

class CombinedLineSink {
public:
    virtual ~CombinedLineSink() = default;
    // One line of the current part, as CombinedLineEnd cuts the stream: with
    // its newline, or a piece of CombinedLinePiece characters without one. A
    // part's last line always comes with its newline. The text holds no zero
    // byte and is valid during the call only. False: stop sending (the run
    // was cancelled).
    virtual bool Line(const char* text, size_t length) = 0;
    // The current part has ended; the next line belongs to the next part.
    // False: stop sending.
    virtual bool EndPart() = 0;
};
