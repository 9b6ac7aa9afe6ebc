#pragma once
// One part of the combined stream on its way to a CombinedLineSink: the text
// of an intermediate file, put in here as it is read from the file or as a
// rewrite makes it, and cut the way the combining pass reads the file.
//
// The text is cut into pieces as fgets into CombinedLineLimit bytes would
// read them: up to and with a newline, at most CombinedLinePiece characters.
// A piece's text ends at its first zero byte (what follows is lost, as after
// fgets and strlen). A part that drops its first column loses each line's
// text up to and with its first tab (a line without a tab becomes an empty
// line). What is left is cut into the lines of the combined stream
// (CombinedLineEnd) and handed to the sink; a part's last line without its
// newline gets one when the part ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "passes/TabFields.h"
#include "run/CombinedLineSink.h"

class CombinedPart {
public:
    CombinedPart(CombinedLineSink& sink, bool dropFirstColumn);
    CombinedPart(const CombinedPart&) = delete;
    CombinedPart& operator=(const CombinedPart&) = delete;

    // Room for at least atLeast more bytes of the part's text; room tells
    // how many may be put there. Valid until the next Commit.
    char* Space(std::size_t atLeast, std::size_t& room);
    // Takes the first n bytes put into the space and sends the lines they
    // complete. False when the sink stopped.
    bool Commit(std::size_t n);
    // Puts in the line WriteFields would write for fields; false when the
    // sink stopped.
    bool PutFields(const FieldList& fields, int count);
    // The part ends: its last piece and the end of the part are sent. False
    // when the sink stopped.
    bool Finish();
    // The lines of the combined stream sent so far.
    uint32_t Lines() const { return lines_; }

    // The text is gathered in blocks of this size (larger when one line
    // needs it).
    static constexpr std::size_t BlockSize = std::size_t(1) << 18;

private:
    static constexpr std::size_t NoZero = SIZE_MAX;
    // Sends the piece of `take` bytes at the start of the text.
    bool SendPiece(std::size_t take);
    // Drops the first column as the piece needs, then cuts it into lines.
    bool Cut(const char* piece, std::size_t total);
    bool Add(const char* p, std::size_t n);
    bool Flush();
    // Where the first zero byte in [from, end_) lies, or NoZero.
    std::size_t FindZero(std::size_t from) const;

    CombinedLineSink& sink_;
    const bool dropFirstColumn_;
    std::unique_ptr<char[]> block_;
    std::size_t capacity_ = BlockSize;
    std::size_t begin_ = 0, end_ = 0;   // the text not yet sent: [begin_, end_)
    std::size_t zeroAt_ = NoZero;       // the first zero byte in it
    // The state "inside the first column of a line"; a line longer than a
    // piece arrives in several.
    bool lineStart_ = true;
    bool skipping_ = false;
    // A line of the combined stream that arrived in several pieces, gathered.
    std::string pending_;
    uint32_t lines_ = 0;
};
