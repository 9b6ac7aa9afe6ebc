#pragma once
// The decimal digits of a count that mostly goes up by one between two
// uses (the number of the next event or citation): the digits of the last
// one are kept and counted on in place, which costs less than writing the
// number anew each time.

#include <cstdint>
#include <cstring>

#include "run/Helpers.h"

class CountText {
public:
    // The digits of n, as NumberText writes them; valid until the next call.
    const char* Of(uint32_t n) {
        if (length_ > 0 && n == number_) return digits_;
        if (length_ == 0 || n == 0 || n - 1 != number_) {
            length_ = size_t(NumberText(n, digits_));
        } else {
            size_t i = length_;
            while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
            if (i > 0) {
                ++digits_[i - 1];
            } else {
                // All nines: one digit more, "1" and zeros.
                std::memmove(digits_ + 1, digits_, length_ + 1);
                digits_[0] = '1';
                ++length_;
            }
        }
        number_ = n;
        return digits_;
    }
    // The number of digits Of gave last.
    size_t Length() const { return length_; }

private:
    char digits_[12] = "";
    size_t length_ = 0;
    uint32_t number_ = 0;
};
