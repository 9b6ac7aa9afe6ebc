// LineReader must hand out the lines fgets into a PassLineSize buffer reads:
// the same pieces of long lines, the same last line, across its refills.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "passes/PassSupport.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> ByFgets(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path.c_str(), "r");
    char line[PassLineSize];
    while (std::fgets(line, sizeof line, f)) lines.push_back(line);
    std::fclose(f);
    return lines;
}

std::vector<std::string> ByReader(const std::string& path, bool changeThem) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path.c_str(), "r");
    LineReader reader(f);
    while (char* line = reader.Next()) {
        lines.push_back(line);
        // What a pass does to a line must not reach the next one.
        if (changeThem)
            for (char* p = line; *p; ++p) *p = *p == '\t' ? '\0' : 'x';
    }
    EXPECT_FALSE(std::ferror(f));
    std::fclose(f);
    return lines;
}

}  // namespace

TEST(LineReader, GivesTheLinesFgetsGives) {
    std::string many;
    for (int i = 0; i < 30000; ++i) many += std::string(size_t(i * 7919 % 97), 'a' + char(i % 26)) + "\t" + std::to_string(i) + "\n";
    const std::string cases[] = {
        "",
        "a\n",
        "no newline",
        "a\n\n\nb",
        std::string(4094, 'x') + "\n" + std::string(4095, 'y') + "\n" + std::string(4096, 'z') + "\nend",
        std::string(9000, 'w'),
        std::string("nul\0inside\nnext\n", 16),
        many,
        many + std::string(5000, 'q'),
    };
    ScratchDir dir;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 20) + " (" + std::to_string(text.size()) + " bytes)");
        WriteFile(dir / "in", text);
        const std::vector<std::string> want = ByFgets(dir / "in");
        EXPECT_EQ(ByReader(dir / "in", false), want);
        EXPECT_EQ(ByReader(dir / "in", true), want);
    }
}

TEST(LineReader, GivesNothingAfterAReadError) {
    ScratchDir dir;
    std::FILE* f = std::fopen(dir.path().c_str(), "r");   // a directory: reading fails
    ASSERT_NE(f, nullptr);
    LineReader reader(f);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(std::ferror(f));
    std::fclose(f);
}
