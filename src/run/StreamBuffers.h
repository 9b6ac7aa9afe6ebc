#pragma once
// Large stdio buffers for the streams that carry whole intermediate files.
//
// setvbuf with a null buffer keeps the C library's default buffer (4 KB,
// the file system's block size) whatever size it is asked for, so every
// 4 KB of a file would cost a system call. GiveStreamBuffer hands a stream
// a buffer of its own; CloseStream closes the stream and releases it. A
// stream closed with plain fclose keeps its buffer until another stream is
// opened at the same address or the program ends, so a buffer is never
// released while its stream is open.

#include <cstddef>
#include <cstdio>

// For a stream just opened (before any reading or writing). Without memory
// the stream keeps its default buffer.
void GiveStreamBuffer(std::FILE* stream, std::size_t size);

// std::fclose, then the stream's buffer (if it has one) is released.
int CloseStream(std::FILE* stream);
