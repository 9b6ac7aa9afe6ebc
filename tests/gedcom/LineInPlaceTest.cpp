// The cursor uses a line read ahead where the read-ahead thread wrote it.
// The line must stay as it was while the input is used otherwise (a long
// look-ahead past the blocks kept, a scan of the whole file from its start,
// stopping the thread), and the readers' edits of the tag and the value must
// not reach the block, from which a return serves the line again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gedcom/GedcomFile.h"
#include "gedcom/LineCursor.h"
#include "gedcom/LineFeeder.h"
#include "support/TestSupport.h"

namespace {

class LineInPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Blocks of three lines, one read ahead: any use past a few lines
        // gives the blocks back and the thread fills them again.
        LineFeeder::Sizes = LineFeeder::Limits{LineFeeder::LineRoom, 3, 1, 2};
    }
    void TearDown() override {
        LineFeeder::Sizes = Defaults;
        EXPECT_EQ(LineFeeder::RunningThreads(), 0);
    }
    static inline const LineFeeder::Limits Defaults = LineFeeder::Sizes;
};

std::string Shown(const LineCursor& line) {
    return std::string(line.Level()) + "|" + line.Tag() + "|" + line.Value() + "|" + std::string(line.RawValue()) +
           "|" + line.Raw();
}

std::string NumberedLines(int count) {
    std::string text = "0 HEAD\n";
    for (int i = 0; i < count; ++i) text += "1 NOTE line " + std::to_string(i) + "\n";
    return text + "0 TRLR\n";
}

TEST_F(LineInPlaceTest, TheLineStaysWhileTheInputIsUsedOtherwise) {
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    WriteFile(path, NumberedLines(60));
    const struct {
        const char* name;
        void (*use)(GedcomFile&);
    } uses[] = {
        {"a look-ahead past the blocks kept",
         [](GedcomFile& file) {
             int64_t back = 0;
             ASSERT_TRUE(file.GetPos(back));
             char ahead[RawLineSize];
             for (int i = 0; i < 20 && file.ReadLine(ahead, sizeof ahead); ++i) {
             }
             ASSERT_TRUE(file.SetPos(back));
         }},
        {"a scan from the start",
         [](GedcomFile& file) {
             int64_t back = 0;
             ASSERT_TRUE(file.GetPos(back));
             ASSERT_TRUE(file.Rewind());
             char ahead[RawLineSize];
             while (file.ReadLine(ahead, sizeof ahead)) {
             }
             ASSERT_TRUE(file.SetPos(back));
         }},
    };
    for (const auto& use : uses) {
        GedcomFile file;
        ASSERT_TRUE(file.Open(path));
        LineCursor line(file);
        file.StartReadAhead();
        int number = 0;
        while (line.ReadPhysical()) {
            line.Split();
            const std::string before = Shown(line);
            if (++number % 4 == 0) use.use(file);
            // The thread has had time to fill the blocks it was given back.
            if (number % 4 == 0) {
                char probe[RawLineSize];
                int64_t back = 0;
                ASSERT_TRUE(file.GetPos(back));
                file.ReadLine(probe, sizeof probe);
                ASSERT_TRUE(file.SetPos(back));
            }
            ASSERT_EQ(Shown(line), before) << use.name << ", line " << number;
        }
        EXPECT_EQ(number, 62) << use.name;
        file.StopReadAhead();
    }

    // Stopping the thread leaves the last line as it was.
    GedcomFile file;
    ASSERT_TRUE(file.Open(path));
    LineCursor line(file);
    file.StartReadAhead();
    ASSERT_TRUE(line.ReadPhysical());
    ASSERT_TRUE(line.ReadPhysical());
    line.Split();
    file.StopReadAhead();
    file.StartReadAhead();
    file.StopReadAhead();
    EXPECT_EQ(Shown(line), "1|NOTE|line 0|line 0|1 NOTE line 0\n");
}

TEST_F(LineInPlaceTest, EditsOfTheTagAndValueStayWithTheCursor) {
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    WriteFile(path, "0 HEAD\n0 INDI\n1 _MILT soldier\n1 NOTE @@ a note\n0 TRLR\n");
    for (bool ahead : {false, true}) {
        GedcomFile file;
        ASSERT_TRUE(file.Open(path));
        LineCursor line(file);
        if (ahead) file.StartReadAhead();
        ASSERT_TRUE(line.ReadPhysical());
        int64_t back = 0;
        ASSERT_TRUE(file.GetPos(back));

        ASSERT_TRUE(line.ReadPhysical());
        line.Split();
        line.GiveRecordId("@I9@");
        EXPECT_EQ(Shown(line), "0|@I9@|INDI||0 INDI\n");
        ASSERT_TRUE(line.ReadPhysical());
        line.Split();
        line.RenameTag(line.Tag() + 1);
        std::strcpy(line.ValueBuffer(), "sailor");
        EXPECT_EQ(Shown(line), "1|MILT|sailor|soldier|1 _MILT soldier\n");
        ASSERT_TRUE(line.ReadPhysical());
        line.Split();
        ASSERT_TRUE(line.ApplyVersion7Rules());
        EXPECT_EQ(Shown(line), "1|NOTE|@ a note|@@ a note|1 NOTE @@ a note\n");

        // Served again from the same place: as the file has them.
        ASSERT_TRUE(file.SetPos(back));
        std::string again;
        for (int i = 0; i < 3 && line.ReadPhysical(); ++i) {
            line.Split();
            again += Shown(line);
        }
        EXPECT_EQ(again,
                  "0|INDI|||0 INDI\n"
                  "1|_MILT|soldier|soldier|1 _MILT soldier\n"
                  "1|NOTE|@@ a note|@@ a note|1 NOTE @@ a note\n")
            << (ahead ? "read ahead" : "read by the file");
        file.StopReadAhead();
    }
}

}  // namespace
