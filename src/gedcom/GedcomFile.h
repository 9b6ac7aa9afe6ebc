#pragma once
// The GEDCOM input file: a buffered line reader that treats CR LF, LF and a
// lone CR alike as the end of a line and hands every line over ending in a
// single '\n', the way the original text-mode reading did.

#include <cstdint>
#include <cstdio>
#include <string>

class GedcomFile {
public:
    GedcomFile() = default;
    ~GedcomFile();
    GedcomFile(const GedcomFile&) = delete;
    GedcomFile& operator=(const GedcomFile&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    void Close();

    // Reads one line of at most cap - 1 bytes, its '\n' included, and a
    // terminating zero, like fgets; a longer line comes back in pieces.
    // Returns false when nothing could be read: AtEnd() then tells the end
    // of the file from a read error.
    bool ReadLine(char* buf, size_t cap);
    bool AtEnd() const { return atEnd_; }
    bool Failed() const { return failed_; }

    bool Rewind();
    // A position between two lines, for a look-ahead and its return.
    bool GetPos(int64_t& pos) const;
    bool SetPos(int64_t pos);

    // The number of ReadLine calls with a 4096-byte buffer it takes to reach
    // the end of the file; leaves the file rewound.
    uint32_t CountLines();

private:
    bool Fill();

    std::FILE* file_ = nullptr;
    char buffer_[1 << 16];
    size_t begin_ = 0, end_ = 0;
    int64_t bufferOffset_ = 0;   // file offset of buffer_[0]
    bool atEnd_ = false;
    bool failed_ = false;
};
