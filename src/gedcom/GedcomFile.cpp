#include "gedcom/GedcomFile.h"

#include <cstring>

GedcomFile::~GedcomFile() { Close(); }

bool GedcomFile::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    begin_ = end_ = 0;
    bufferOffset_ = 0;
    atEnd_ = failed_ = false;
    return file_ != nullptr;
}

void GedcomFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool GedcomFile::Fill() {
    if (!file_) return false;
    bufferOffset_ += static_cast<int64_t>(end_);
    begin_ = end_ = 0;
    size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
    end_ = n;
    if (n == 0) {
        if (std::ferror(file_)) failed_ = true;
        else atEnd_ = true;
        return false;
    }
    return true;
}

bool GedcomFile::ReadLine(char* buf, size_t cap) {
    size_t len = 0;
    if (!file_ || cap < 2) return false;
    while (len + 1 < cap) {
        if (begin_ == end_ && !Fill()) break;
        char c = buffer_[begin_++];
        if (c == '\n') { buf[len++] = '\n'; break; }
        if (c == '\r') {
            // CR LF and a lone CR both end the line.
            if (begin_ == end_) Fill();
            if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
            buf[len++] = '\n';
            break;
        }
        buf[len++] = c;
    }
    buf[len] = '\0';
    if (len == 0) return false;
    atEnd_ = false;
    return true;
}

bool GedcomFile::Rewind() {
    if (!file_) return false;
    std::clearerr(file_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    begin_ = end_ = 0;
    bufferOffset_ = 0;
    atEnd_ = failed_ = false;
    return true;
}

bool GedcomFile::GetPos(int64_t& pos) const {
    if (!file_) return false;
    pos = bufferOffset_ + static_cast<int64_t>(begin_);
    return true;
}

bool GedcomFile::SetPos(int64_t pos) {
    if (!file_) return false;
    if (pos >= bufferOffset_ && pos <= bufferOffset_ + static_cast<int64_t>(end_)) {
        begin_ = static_cast<size_t>(pos - bufferOffset_);
        atEnd_ = false;
        return true;
    }
    std::clearerr(file_);
    if (std::fseek(file_, pos, SEEK_SET) != 0) return false;
    bufferOffset_ = pos;
    begin_ = end_ = 0;
    atEnd_ = failed_ = false;
    return true;
}

uint32_t GedcomFile::CountLines() {
    uint32_t count = 0;
    char line[4096];
    Rewind();
    while (ReadLine(line, sizeof line)) ++count;
    Rewind();
    return count;
}
