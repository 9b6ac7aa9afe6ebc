// Reading the GEDCOM input ahead on a second thread: the lines, their text
// lengths and splits, the positions, the returns of look-aheads (also past
// the lines the thread keeps), the end of the file and a read error must come
// out exactly as when the file reads them itself; a whole parse must write
// the same files and logs; Cancel and a fatal error stop and join the thread
// with little read beyond the lines taken.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gedcom/GedcomFile.h"
#include "gedcom/GedcomTestSupport.h"
#include "gedcom/LineCursor.h"
#include "gedcom/LineFeeder.h"
#include "gedcom/ParserTestPeer.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

using gedcom_test::ParserRun;

// Small blocks, so that every file here spans many of them and a look-ahead
// of a few lines already goes past what the thread keeps.
constexpr LineFeeder::Limits TinyBlocks{RawLineSize + LinePadding, 3, 1, 2};

class ReadAheadTest : public ::testing::Test {
protected:
    void TearDown() override {
        LineFeeder::Sizes = Defaults;
        GedcomFile::UseReadAhead = true;
        EXPECT_EQ(LineFeeder::RunningThreads(), 0);
    }
    static inline const LineFeeder::Limits Defaults = LineFeeder::Sizes;
};

std::string Utf16(const std::string& text, bool little, bool mark) {
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

struct Input {
    std::string name;
    std::string text;
};

std::vector<Input> TrickyInputs() {
    const size_t block = 1 << 16;   // the file's own buffer
    const std::string long4095(4095, 'b'), long8190(8190, 'd');
    std::vector<Input> inputs = {
        {"empty file", ""},
        {"one line without an end", "0 HEAD"},
        {"CR LF", "0 HEAD\r\n1 NOTE a\r\n\r\n0 TRLR\r\n"},
        {"lone CR", "0 HEAD\r1 NOTE a\r\r0 TRLR\r"},
        {"CR CR LF", "0 HEAD\r\r\n1 NOTE a\r\r\n\r\r\n0 TRLR\r\r\n"},
        {"three CRs and an LF", "0 A\r\r\r\n0 B\r\r\r\r\n"},
        {"over-long lines", "0 A\n" + long4095 + "\n" + long8190 + "\r\n1 B " + long4095 + "\r\r\n" + long8190},
        {"zero bytes", std::string("0 HEAD\n1 NO\0TE x\n\0\n2 A b\0c\n", 26)},
        {"words too long, no tag, tabs and high bytes",
         "12345 X\n1 " + std::string(30, 'T') + " v\n1 @" + std::string(40, 'i') + "@ INDI\n   \n7\n" +
             "1 NOTE a\tb \xC3\xA9\n1 NOTE " + std::string(4080, 'v') + "\n"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n1 NOTE \xC3\xA9\r\n"},
        {"CR LF cut by the file's buffer", std::string(block - 1, 'e') + "\r\n1 NEXT\n"},
        {"CR CR LF cut after its first CR", std::string(block - 1, 'i') + "\r\r\n1 NEXT\n"},
    };
    std::string text = "0 HEAD\r\n";
    for (int i = 0; i < 3000; ++i) text += "1 NOTE line " + std::to_string(i) + (i % 7 ? "\r\n" : "\r");
    text += std::string(5000, 'x') + "\n0 TRLR";
    inputs.push_back({"UTF-16 LE with its mark", Utf16(text, true, true)});
    inputs.push_back({"UTF-16 BE without a mark", Utf16(text, false, false)});
    // Random mixes of line ends, zero bytes and long runs.
    std::mt19937 random(20261218);
    const char* const pieces[] = {"\n", "\r", "\r\n", "1 NOTE ab", "\0", "\t", "\r\r\n", "0 @I1@ INDI"};
    for (int round = 0; round < 3; ++round) {
        std::string mix;
        while (mix.size() < 150000) {
            const int pick = int(random() % 10);
            if (pick < 8) mix.append(pieces[pick], pick == 4 ? 1 : std::strlen(pieces[pick]));
            else mix.append(size_t(random() % (pick == 8 ? 50 : 6000)), 'x');
        }
        inputs.push_back({"random mix " + std::to_string(round), mix});
    }
    return inputs;
}

std::string SplitText(const LineSplit& s) {
    return std::to_string(int(s.shape)) + " " + std::to_string(s.levelAt) + "+" + std::to_string(s.levelLength) +
           "=" + std::to_string(s.levelNumber) + " " + std::to_string(s.tagAt) + "+" + std::to_string(s.tagLength) +
           " " + std::to_string(s.valueAt) + "+" + std::to_string(s.valueLength);
}

// Every line of the file with its position, text length and split, going
// back now and then as look-aheads do: a few lines, and (every 200 lines) 40
// lines, farther than TinyBlocks keeps. Ends with what the end says.
std::vector<std::string> Walk(const std::string& path, bool ahead) {
    std::vector<std::string> trace;
    GedcomFile file;
    if (!file.Open(path)) return {"not opened"};
    if (ahead) file.StartReadAhead();
    std::mt19937 random(99);
    std::vector<int64_t> positions;
    char line[RawLineSize + LinePadding];
    size_t next = 0;
    int returns = 0;
    for (;;) {
        int64_t pos = 0;
        if (!file.GetPos(pos)) return {"no position"};
        if (positions.size() == next) positions.push_back(pos);
        if (positions[next] != pos) trace.push_back("position differs at " + std::to_string(next));
        size_t textLength = 0;
        LineSplit split;
        bool splitGiven = false;
        if (!file.ReadLine(line, RawLineSize, textLength, split, splitGiven)) break;
        LineSplit own;
        SplitLine(line, textLength, true, own);
        if (splitGiven && SplitText(split) != SplitText(own))
            trace.push_back("split differs at " + std::to_string(next) + ": " + SplitText(split));
        if (splitGiven && split.valueNeedsDecoding != own.valueNeedsDecoding)
            trace.push_back("decoding differs at " + std::to_string(next));
        trace.push_back(std::to_string(pos) + " " + std::to_string(textLength) + " " + std::string(line, textLength));
        ++next;
        if (next % 200 == 0 && returns < 60) {
            // A long look-ahead: 40 lines on, then back.
            int64_t back = 0;
            file.GetPos(back);
            for (int i = 0; i < 40 && file.ReadLine(line, RawLineSize); ++i) {
            }
            if (!file.SetPos(back)) trace.push_back("long return failed");
            ++returns;
        } else if (random() % 40 == 0 && returns < 60) {
            next -= std::min<size_t>(next, 1 + random() % 12);
            if (!file.SetPos(positions[next])) trace.push_back("return failed");
            ++returns;
        }
    }
    trace.push_back(std::string("end ") + (file.AtEnd() ? "at end" : "") + (file.Failed() ? "failed" : ""));
    // Read again at the end: still the end.
    trace.push_back(file.ReadLine(line, RawLineSize) ? "a line after the end" : "still the end");
    trace.push_back("given " + std::to_string(file.LinesGiven()));
    if (ahead != file.ReadingAhead()) trace.push_back("reading ahead: " + std::to_string(file.ReadingAhead()));
    file.StopReadAhead();
    return trace;
}

TEST_F(ReadAheadTest, LinesPositionsAndReturnsAsTheFileReadsThem) {
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    for (const Input& input : TrickyInputs()) {
        WriteFile(path, input.text);
        const std::vector<std::string> direct = Walk(path, false);
        for (const LineFeeder::Limits& sizes : {Defaults, TinyBlocks}) {
            LineFeeder::Sizes = sizes;
            const std::vector<std::string> ahead = Walk(path, true);
            ASSERT_EQ(ahead.size(), direct.size()) << input.name << ", lines of " << sizes.blockLines;
            for (size_t i = 0; i < direct.size(); ++i)
                ASSERT_EQ(ahead[i], direct[i]) << input.name << ", lines of " << sizes.blockLines << ", step " << i;
        }
    }
}

// The lines as the record readers see them (level, tag, value, whether the
// value needs decoding, the raw line) and the answers of their look-aheads,
// from the first line of the file on.
std::vector<std::string> CursorWalk(const std::string& path, bool ahead, uint32_t* starts = nullptr) {
    std::vector<std::string> out;
    GedcomFile file;
    if (!file.Open(path)) return {"not opened"};
    LineCursor line(file);
    if (ahead) file.StartReadAhead();
    uint32_t number = 0;
    while (line.ReadPhysical()) {
        ++number;
        const LineCursor::Shape shape = line.Split();
        std::string row = std::to_string(number) + " " + std::to_string(int(shape)) + " " + line.Level() + "|" +
                          std::to_string(line.LevelNumber()) + "|" + line.Tag() + "|" + line.Value() + "|" +
                          std::to_string(line.ValueNeedsDecoding()) + "|" + std::string(line.RawValue());
        if (shape == LineCursor::Shape::Line) {
            for (const char* tag : {"BIRT", "DEAT", "NONE"}) {
                for (uint16_t level : {uint16_t(0), uint16_t(1)})
                    row += " " + std::to_string(int(line.LookAhead(tag, level, number)));
            }
        }
        out.push_back(row + " " + line.Raw());
    }
    out.push_back(std::to_string(file.AtEnd()) + " " + std::to_string(file.LinesGiven()));
    if (starts) *starts = file.ReadAheadStarts();
    file.StopReadAhead();
    return out;
}

// The look-ahead of the record readers answers from the lines read ahead as
// from the file, and the line under the reader stays as it is, also when a
// record's look-ahead goes past every block the thread keeps.
TEST_F(ReadAheadTest, LookAheadAnswersAsTheFileReadsThem) {
    std::string text = "0 HEAD\n1 CHAR ASCII\n";
    for (int r = 0; r < 60; ++r) {
        text += "0 @I" + std::to_string(r) + "@ INDI\n1 NAME A /B/\n";
        if (r % 3 == 0) text += "1 CHR\n2 DATE 1800\n";
        for (int i = 0; i < (r % 10 == 9 ? 400 : r % 5); ++i) text += "2 NOTE n" + std::to_string(i) + "\r\n";
        if (r % 2 == 0) text += "1 BIRT\n2 PLAC X\n";
        if (r % 4 == 1) text += "  \n1 DEAT Y\n";
    }
    text += "0 TRLR\n";
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    WriteFile(path, text);
    uint32_t starts = 0;
    const std::vector<std::string> direct = CursorWalk(path, false, &starts);
    EXPECT_EQ(starts, 0u);
    LineFeeder::Sizes = Defaults;
    EXPECT_EQ(CursorWalk(path, true, &starts), direct);
    // Every look-ahead returned within the blocks kept.
    EXPECT_EQ(starts, 1u);
    LineFeeder::Sizes = TinyBlocks;
    EXPECT_EQ(CursorWalk(path, true, &starts), direct);
    // The long look-aheads went past them; the thread started again after each.
    EXPECT_GT(starts, 10u);

    // The tricky inputs, split on the thread and by the reader itself.
    for (const Input& input : TrickyInputs()) {
        WriteFile(path, input.text);
        const std::vector<std::string> own = CursorWalk(path, false);
        for (const LineFeeder::Limits& sizes : {Defaults, LineFeeder::Limits{RawLineSize + LinePadding, 20, 2, 8}}) {
            LineFeeder::Sizes = sizes;
            EXPECT_EQ(CursorWalk(path, true), own) << input.name << ", lines of " << sizes.blockLines;
        }
    }
}

// What a whole parse writes, with the lines read ahead or not.
gedcom_test::ParseOutput ParseWith(const std::string& text, bool ahead) {
    GedcomFile::UseReadAhead = ahead;
    gedcom_test::ParseOutput out = gedcom_test::ParseGedcom(text, {}, true);
    GedcomFile::UseReadAhead = true;
    return out;
}

void ExpectSameParse(const gedcom_test::ParseOutput& got, const gedcom_test::ParseOutput& want,
                     const std::string& name) {
    EXPECT_EQ(got.parsed, want.parsed) << name;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got.files[i], want.files[i]) << name << " file " << i;
    EXPECT_EQ(got.errLog, want.errLog) << name;
    EXPECT_EQ(got.runLog, want.runLog) << name;
    EXPECT_EQ(got.counters.LinesRead, want.counters.LinesRead) << name;
    EXPECT_EQ(got.counters.Warnings, want.counters.Warnings) << name;
    EXPECT_EQ(got.counters.Individuals, want.counters.Individuals) << name;
    EXPECT_EQ(got.linesGiven, want.linesGiven) << name;
}

// The fuzz corpus (line ends, zero bytes, UTF-16, GEDCOM 7, deep records,
// over-long lines and ids), the sample file and the GEDCOM 7 trees.
TEST_F(ReadAheadTest, AParseWritesTheSameFilesAndLogs) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char* folder : {"fuzz/corpus", "tests/data/gedcom7"})
        for (const auto& entry : fs::directory_iterator(fs::path(KINLOOM_SOURCE_DIR) / folder))
            files.push_back(entry.path());
    files.push_back(fs::path(KINLOOM_SOURCE_DIR) / "samples/sample.ged");
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 10u);
    for (const fs::path& file : files) {
        const std::string text = ReadFile(file.string());
        const gedcom_test::ParseOutput direct = ParseWith(text, false);
        for (const LineFeeder::Limits& sizes : {Defaults, TinyBlocks}) {
            LineFeeder::Sizes = sizes;
            ExpectSameParse(ParseWith(text, true), direct, file.filename().string());
        }
    }
}

std::string ManyRecords(int count) {
    std::string text = gedcom_test::Header55;
    for (int r = 0; r < count; ++r)
        text += "0 @I" + std::to_string(r) + "@ INDI\n1 NAME A /B" + std::to_string(r) + "/\n1 BIRT\n2 DATE 1 JAN 1900\n";
    return text + "0 TRLR\n";
}

// Cancel stops the parse at a look at the window; the thread is stopped and
// joined before the parse returns, and it read no more than the blocks it
// may hold beyond the lines the run's thread had taken when Cancel came.
TEST_F(ReadAheadTest, CancelStopsTheThreadWithLittleReadAhead) {
    LineFeeder::Sizes = {RawLineSize + LinePadding, 50, 2, 4};
    const uint64_t mostAhead = (LineFeeder::Sizes.blocksAhead + 2) * LineFeeder::Sizes.blockLines;
    struct CountingView : CancelingView {
        uint64_t givenAtCancel = 0;
        void PumpMessages() override {
            CancelingView::PumpMessages();
            if (pumps == cancelAt) givenAtCancel = GedcomInput.LinesGiven();
        }
    } view;
    view.cancelAt = 5;
    ParserRun run(ManyRecords(5000), gedcom_test::DefaultOptions(), &view);
    view.ctx = &run.ctx;
    ASSERT_TRUE(run.opened);
    ASSERT_EQ(run.parser->ReadHeader(), 0);
    const uint64_t readBefore = GedcomInput.LinesRead(), givenBefore = GedcomInput.LinesGiven();
    EXPECT_FALSE(run.parser->ParseGedcomFile());
    EXPECT_EQ(run.ctx.CancelFlag, 1);
    EXPECT_EQ(LineFeeder::RunningThreads(), 0);
    EXPECT_FALSE(GedcomInput.ReadingAhead());
    ASSERT_GT(view.givenAtCancel, givenBefore);
    // The run's thread took the rest of one record after the look at the
    // window; the thread read at most its blocks beyond what it had taken.
    EXPECT_LE(GedcomInput.LinesGiven() - view.givenAtCancel, 5u);
    const uint64_t read = GedcomInput.LinesRead() - readBefore;
    EXPECT_GE(read, GedcomInput.LinesGiven() - givenBefore);
    EXPECT_LE(read, view.givenAtCancel - givenBefore + mostAhead);
    EXPECT_LT(read, 5000u);
}

// A fatal error of the record readers (here a failed write of ErrLog.txt)
// closes the input, which stops and joins the thread, with the same report.
TEST_F(ReadAheadTest, AFatalErrorStopsTheThread) {
    LineFeeder::Sizes = {RawLineSize + LinePadding, 50, 2, 4};
    std::string text = ManyRecords(3000);
    text.insert(text.find("0 @I1500@"), "0 @X1@ ZZZ\n");
    std::vector<std::string> messages[2];
    for (bool ahead : {false, true}) {
        GedcomFile::UseReadAhead = ahead;
        ParserRun run(text);
        CloseErrLog();
        FailWritesToRunFile("ErrLog.txt");
        OpenErrLog(run.ctx);
        EXPECT_FALSE(run.Parse());
        FailWritesToRunFile("");
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(LineFeeder::RunningThreads(), 0);
        EXPECT_FALSE(GedcomInput.IsOpen());
        messages[ahead] = run.view.messages;
    }
    ASSERT_EQ(messages[0].size(), 1u);
    EXPECT_EQ(messages[1], messages[0]);
}

// A stream that fails to read from a given byte on, and can seek.
struct FailingSource {
    std::string data;
    size_t failAt = 0;
    size_t pos = 0;

    static std::FILE* Open(const std::string& data, size_t failAt) {
        cookie_io_functions_t io{};
        io.read = [](void* c, char* buf, size_t size) -> ssize_t {
            auto* s = static_cast<FailingSource*>(c);
            if (s->pos >= std::min(s->failAt, s->data.size())) {
                if (s->pos < s->data.size()) {
                    errno = EIO;
                    return -1;
                }
                return 0;
            }
            const size_t n = std::min(size, std::min(s->failAt, s->data.size()) - s->pos);
            std::memcpy(buf, s->data.data() + s->pos, n);
            s->pos += n;
            return ssize_t(n);
        };
        io.seek = [](void* c, off64_t* offset, int whence) -> int {
            auto* s = static_cast<FailingSource*>(c);
            const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(s->pos) : off64_t(s->data.size());
            if (base + *offset < 0) return -1;
            s->pos = size_t(base + *offset);
            *offset = off64_t(s->pos);
            return 0;
        };
        io.close = [](void* c) -> int {
            delete static_cast<FailingSource*>(c);
            return 0;
        };
        return fopencookie(new FailingSource{data, failAt, 0}, "r", io);
    }
};

// A read error part way through the file: the same lines before it, then
// the failure (not the end), in a walk and in a parse, which reports it as
// before from the run's thread at the same line.
TEST_F(ReadAheadTest, AReadErrorComesAtTheSameLine) {
    const std::string text = ManyRecords(4000);
    const size_t failAt = text.size() / 2;
    ScratchDir dir;
    for (const LineFeeder::Limits& sizes : {Defaults, TinyBlocks}) {
        LineFeeder::Sizes = sizes;
        std::vector<std::string> trace[2];
        for (bool ahead : {false, true}) {
            GedcomFile file;
            ASSERT_TRUE(file.OpenStream(FailingSource::Open(text, failAt)));
            if (ahead) file.StartReadAhead();
            char line[RawLineSize];
            size_t textLength = 0;
            while (file.ReadLine(line, sizeof line, textLength)) trace[ahead].push_back(std::string(line, textLength));
            trace[ahead].push_back(std::string(file.AtEnd() ? "end" : "") + (file.Failed() ? "failed" : ""));
        }
        EXPECT_EQ(trace[1], trace[0]);
        EXPECT_EQ(trace[0].back(), "failed");

        gedcom_test::ParseOutput out[2];
        std::vector<std::string> messages[2];
        for (bool ahead : {false, true}) {
            GedcomFile::UseReadAhead = ahead;
            ParserRun run(text);
            ASSERT_TRUE(GedcomInput.OpenStream(FailingSource::Open(text, failAt)));
            EXPECT_FALSE(run.Parse());
            EXPECT_EQ(LineFeeder::RunningThreads(), 0);
            messages[ahead] = run.view.messages;
            out[ahead].counters = Counters;
            out[ahead].errLog = run.ErrLog();
        }
        ASSERT_EQ(messages[0].size(), 1u);
        EXPECT_NE(messages[0][0].find("#GP02"), std::string::npos);
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(out[1].counters.LinesRead, out[0].counters.LinesRead);
        EXPECT_EQ(out[1].errLog, out[0].errLog);
    }
}

}  // namespace
