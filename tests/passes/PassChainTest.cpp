/*
 * Runs the four passes that follow the index, in pipeline order, over hand-written sorted
 * intermediate files for one small family, then compares the combined text byte for byte. No
 * parse, sort or index stage runs: the fixture files go straight into the scratch folder and the
 * counters are set to match them. The last checks confirm the passes leave only an empty log
 * behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "passes/DBCombFiles.h"
#include "passes/DBCountChil.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBSubRefNo.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "support/CombinedStreams.h"

// The four passes after the index on the sorted files of one small family:
// John Smith (two names) and Jane Doe, parents of Tom, with one citation.
TEST(PassChain, NumbersAndCombinesASmallFamily) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    OpenRunLog(ctx.ProgramDir);

    WriteFile(dir / "_tmp-Ge.dat", Row({"5.5", "1 JAN 2000", "test"}));
    WriteFile(dir / "_tmp-In.dat",
              Row({"Doe", "Jane", "1855/", "F", "", "I2", "", "@F1", "", "", "", "", "", "", ""}) +
                  Row({"Smith", "John", "1850/", "M", "A", "I1", "", "@F1", "", "B0", "", "", "S0", "", ""}) +
                  Row({"Smith", "Johnny", "1850/", "", "01", "I1", "", "", "", "", "", "", "", "", ""}) +
                  Row({"Smith", "Tom", "1880/", "M", "", "I3", "", "", "F1", "", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-Ix.dat", "I1\t1\t0\nI1\t2\t1\nI2\t0\t0\nI3\t3\t0\n");
    WriteFile(dir / "_tmp-Ev.dat", Row({"1", "BIRT", "1850"}));
    WriteFile(dir / "_tmp-Ch.dat", Row({"F1                   18800101", "F1", "I3", "birth", "", ""}));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "I1", "I2", "1", "E1", "", "", ""}));
    WriteFile(dir / "_tmp-SC.dat", Row({"S1", "", "p. 5", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-RC.dat", "");
    WriteFile(dir / "_tmp-So.dat", Row({"S1", "", "", "", "", "", "", "", "Title", "", "", ""}));
    WriteFile(dir / "_tmp-Re.dat", "");
    WriteFile(dir / "_tmp-No.dat", "");
    // Set by hand to match the fixture: four index lines, one family, one source.
    Counters.IndexEntries = 4;
    Counters.Families = 1;
    Counters.Sources = 1;

    ASSERT_TRUE(DBIndiRefSwap(ctx).Run());
    ASSERT_TRUE(DBCountChil(ctx).Run());
    ASSERT_TRUE(DBSubRefNo(ctx).Run());
    CombinedText combined;
    ASSERT_TRUE(DBCombFiles(ctx).CombineFiles(combined));

    const std::string end = "<<ENDOFDATABASE>>\n";
    // Traced through the index: F1's husband I1 becomes 1, its wife I2 becomes 0 and its child I3
    // becomes 3; every @F1 becomes @0; John's alternate marker becomes A2; the family gains first
    // child 0 and count 1; and the spouses' last column becomes 1.
    EXPECT_EQ(combined.text,
              Row({"5.5", "1 JAN 2000", "test"}) + end +
                  Row({"Doe", "Jane", "1855/", "F", "", "I2", "", "@0", "", "", "", "", "", "", "1"}) +
                  Row({"Smith", "John", "1850/", "M", "A2", "I1", "", "@0", "", "B0", "", "", "S0", "", "1"}) +
                  Row({"Smith", "Johnny", "1850/", "", "A", "1", "", "", "", "", "", "", "", ""}) +
                  Row({"Smith", "Tom", "1880/", "M", "", "I3", "", "", "0", "", "", "", "", ""}) + end +
                  Row({"1", "BIRT", "1850"}) + end +
                  Row({"0", "", "p. 5", "", "", "", ""}) + end +
                  end +
                  Row({"1", "0", "1", "E1", "", "", "", "0", "1"}) + end +
                  Row({"3", "birth", ""}) + end +
                  Row({"", "", "", "", "", "", "", "Title", "", "", ""}) + end +
                  end +
                  end);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"Logfile.txt"}));
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "");
    CloseRunLog();
    SetCurrentView(nullptr);
}
