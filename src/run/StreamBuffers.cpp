/*
 * Gives streams heap buffers and frees them once the stream is closed. Each buffer is listed in
 * Program().streamBuffers under its stream's address, so CloseStream can find and free it after
 * fclose.
 */
#include "run/StreamBuffers.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "run/ProgramState.h"

namespace {

using StreamKey = std::uintptr_t;

StreamKey KeyOf(const std::FILE* stream) { return reinterpret_cast<StreamKey>(stream); }

void Release(StreamKey stream) {
    std::vector<GivenStreamBuffer>& buffers = Program().streamBuffers;
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i].stream != stream) continue;
        std::free(buffers[i].buffer);
        // The list's order does not matter, so the found entry is overwritten by the last one and
        // the last is dropped.
        buffers[i] = buffers.back();
        buffers.pop_back();
        return;
    }
}

}  // namespace

void GiveStreamBuffer(std::FILE* stream, std::size_t size) {
    if (!stream || size == 0) return;
    // A stream at this address that is still listed was closed with plain
    // fclose: its buffer is free to go.
    Release(KeyOf(stream));
    char* buffer = static_cast<char*>(std::malloc(size));
    if (!buffer) return;
    try {
        Program().streamBuffers.push_back({KeyOf(stream), buffer});
    } catch (...) {
        std::free(buffer);
        return;
    }
    // If setvbuf refuses, the buffer is freed at once and the stream keeps its default buffer.
    if (std::setvbuf(stream, buffer, _IOFBF, size) != 0) Release(KeyOf(stream));
}

int CloseStream(std::FILE* stream) {
    if (!stream) return 0;
    const StreamKey key = KeyOf(stream);
    int result = std::fclose(stream);
    // The buffer is freed only after fclose, since fclose may still flush through it.
    Release(key);
    return result;
}
