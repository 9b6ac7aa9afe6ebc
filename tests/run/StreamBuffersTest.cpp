// A stream given a buffer keeps that much data before it writes: the C
// library's own setvbuf(stream, nullptr, ...) would keep its 4 KB default
// whatever size it was asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "run/StreamBuffers.h"
#include "support/TestSupport.h"

namespace {

long long SizeOnDisk(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

TEST(StreamBuffers, WritesWaitForTheWholeBufferAndCloseWritesTheRest) {
    ScratchDir dir;
    const std::string path = dir / "out.dat";
    const std::string piece(1000, 'x');
    for (int round = 0; round < 3; ++round) {   // streams opened again reuse freed memory
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        GiveStreamBuffer(f, 1 << 16);
        for (int i = 0; i < 60; ++i) ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f), piece.size());
        EXPECT_EQ(SizeOnDisk(path), 0) << "60,000 bytes fit the 64 KB buffer";
        for (int i = 0; i < 10; ++i) ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f), piece.size());
        EXPECT_GE(SizeOnDisk(path), 1 << 16);
        if (round == 1) {
            // Closed without CloseStream: the buffer is kept, never reused early.
            EXPECT_EQ(std::fclose(f), 0);
        } else {
            EXPECT_EQ(CloseStream(f), 0);
        }
        EXPECT_EQ(SizeOnDisk(path), 70000);
    }
    EXPECT_EQ(CloseStream(nullptr), 0);
}

}  // namespace
