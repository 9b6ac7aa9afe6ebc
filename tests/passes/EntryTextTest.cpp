// The entry number a reference becomes is the index's own text where that is
// what writing its value gives, else the value written anew: always what
// FindIndiNo's value written by NumberText gives.
#include <gtest/gtest.h>

#include <string>

#include "passes/DBIndiRefSwap.h"
#include "passes/PassTestSupport.h"

namespace {

using EntryTextTest = RunLogTest<>;

TEST_F(EntryTextTest, IsTheNumberFindIndiNoGivesAsText) {
    const char* const numbers[] = {"0", "7", "1234567", "007", "+5", " 42", "-3", "12a", "x"};
    std::string index;
    for (int i = 0; i < 9; ++i) index += "I" + std::to_string(i) + "\t" + numbers[i] + "\t0\n";
    WriteFile(dir / "_tmp-Ix.dat", index);
    DBIndiRefSwap pass(ctx);
    ASSERT_TRUE(pass.AllocateArray(9));
    ASSERT_TRUE(pass.LoadIndexArray());
    char list[AltListSize];
    for (int i = 0; i <= 9; ++i) {
        const std::string xref = "I" + std::to_string(i);
        SCOPED_TRACE(xref);
        const int no = pass.FindIndiNo(xref.c_str(), list, false);
        char number[16] = {};
        const char* text = pass.EntryText(xref.c_str(), number);
        if (no < 0) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), std::to_string(no));
        }
    }
}

}  // namespace
