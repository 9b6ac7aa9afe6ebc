#include "passes/CombinedPart.h"

#include <algorithm>
#include <cstring>

#include "run/FileLayouts.h"

CombinedPart::CombinedPart(CombinedLineSink& sink, bool dropFirstColumn)
    : sink_(sink), dropFirstColumn_(dropFirstColumn), block_(new char[BlockSize]) {}

std::size_t CombinedPart::FindZero(std::size_t from) const {
    const void* zero = std::memchr(block_.get() + from, '\0', end_ - from);
    return zero ? std::size_t(static_cast<const char*>(zero) - block_.get()) : NoZero;
}

char* CombinedPart::Space(std::size_t atLeast, std::size_t& room) {
    if (capacity_ - end_ < atLeast) {
        // Move the unsent text to the front, into a larger block when even
        // that leaves too little room.
        const std::size_t have = end_ - begin_;
        if (capacity_ - have < atLeast) {
            const std::size_t size = std::max(2 * capacity_, have + atLeast);
            std::unique_ptr<char[]> larger(new char[size]);
            std::memcpy(larger.get(), block_.get() + begin_, have);
            block_ = std::move(larger);
            capacity_ = size;
        } else {
            std::memmove(block_.get(), block_.get() + begin_, have);
        }
        if (zeroAt_ != NoZero) zeroAt_ -= begin_;
        begin_ = 0;
        end_ = have;
    }
    room = capacity_ - end_;
    return block_.get() + end_;
}

bool CombinedPart::Commit(std::size_t n) {
    const std::size_t from = end_;
    end_ += n;
    if (zeroAt_ == NoZero) zeroAt_ = FindZero(from);
    for (;;) {
        const std::size_t have = end_ - begin_;
        const char* text = block_.get() + begin_;
        const void* newline = std::memchr(text, '\n', std::min(have, CombinedLinePiece));
        const std::size_t take = newline ? std::size_t(static_cast<const char*>(newline) - text) + 1
                                 : have >= CombinedLinePiece ? CombinedLinePiece
                                                             : 0;
        // A piece without its newline waits for more text.
        if (take == 0) return true;
        // The usual piece, sent as it is: a whole line without a zero byte,
        // its first column kept, nothing gathered before it.
        if (newline && !dropFirstColumn_ && pending_.empty() && zeroAt_ >= begin_ + take) {
            begin_ += take;
            lineStart_ = true;
            ++lines_;
            if (!sink_.Line(text, take)) return false;
            continue;
        }
        if (!SendPiece(take)) return false;
    }
}

bool CombinedPart::PutFields(const FieldList& fields, int count) {
    std::size_t room = capacity_ - end_;
    std::size_t n = FormatFields(block_.get() + end_, room, fields, count);
    if (n == 0) {
        char* at = Space(FieldsLength(fields, count) + 1, room);
        n = FormatFields(at, room, fields, count);
    }
    return Commit(n);
}

bool CombinedPart::Finish() {
    // What is left is shorter than a piece.
    if (end_ > begin_ && !SendPiece(end_ - begin_)) return false;
    if (!pending_.empty()) {
        pending_ += '\n';
        ++lines_;
        if (!Flush()) return false;
    }
    return sink_.EndPart();
}

bool CombinedPart::SendPiece(std::size_t take) {
    const char* piece = block_.get() + begin_;
    const std::size_t total = zeroAt_ < begin_ + take ? zeroAt_ - begin_ : take;
    begin_ += take;
    if (zeroAt_ != NoZero && zeroAt_ < begin_) zeroAt_ = FindZero(begin_);
    return Cut(piece, total);
}

bool CombinedPart::Cut(const char* piece, std::size_t total) {
    const char* p = piece;
    const char* const end = piece + total;
    if (lineStart_ && dropFirstColumn_) skipping_ = true;
    if (skipping_) {
        // Past the tab, or on the newline (a line without a tab becomes an
        // empty line); a piece that ends inside the first column leaves the
        // rest of it to the next piece.
        while (p < end && *p != '\t' && *p != '\n') ++p;
        if (p < end && *p == '\t') {
            ++p;
            skipping_ = false;
        } else if (p < end) {
            skipping_ = false;
        }
    }
    lineStart_ = total > 0 && end[-1] == '\n';
    const std::size_t length = std::size_t(end - p);
    return length == 0 || Add(p, length);
}

bool CombinedPart::Add(const char* p, std::size_t n) {
    // A whole line in one piece, the usual case: the piece is an fgets line
    // (one newline, at its end, at most CombinedLinePiece bytes).
    if (pending_.empty() && n > 0 && n <= CombinedLinePiece && p[n - 1] == '\n') {
        ++lines_;
        return sink_.Line(p, n);
    }
    while (n > 0) {
        const std::size_t take = CombinedLineEnd(p, n, pending_.size());
        if (take == 0) {
            pending_.append(p, n);
            return true;
        }
        ++lines_;
        if (pending_.empty()) {
            if (!sink_.Line(p, take)) return false;
        } else {
            pending_.append(p, take);
            if (!Flush()) return false;
        }
        p += take;
        n -= take;
    }
    return true;
}

bool CombinedPart::Flush() {
    const bool more = sink_.Line(pending_.data(), pending_.size());
    pending_.clear();
    return more;
}
