#include "gedcom/RecordIds.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

uint64_t Fnv1a64(std::string_view text, uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

void LongIdTable::Add(std::string_view id) {
    if (id.size() > ShortChars) {
        if (forms_.find(id) == forms_.end()) forms_.emplace(std::string(id), std::string());
    } else if (id.size() == ShortChars) {
        taken_.emplace(id);
    }
}

std::string LongIdTable::Candidate(std::string_view id, unsigned attempt) {
    uint64_t h = Fnv1a64(id);
    if (attempt > 0) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "~%u", attempt);
        h = Fnv1a64(counter, h);
    }
    char form[ShortChars + 1];
    const std::string_view prefix = id.substr(0, PrefixChars);
    std::snprintf(form, sizeof form, "%.*s~%012llX", int(prefix.size()), prefix.data(),
                  static_cast<unsigned long long>((h ^ (h >> 48)) & 0xFFFFFFFFFFFFull));
    return form;
}

const std::string& LongIdTable::Give(const std::string& id) {
    std::string& form = forms_[id];
    if (form.empty()) {
        for (unsigned attempt = 0;; ++attempt) {
            std::string candidate = Candidate(id, attempt);
            if (taken_.insert(candidate).second) {
                form = std::move(candidate);
                break;
            }
        }
    }
    return form;
}

void LongIdTable::Assign() {
    // The map is sorted by id, so the forms do not depend on where in the
    // file an id first stands.
    for (auto& entry : forms_)
        if (entry.second.empty()) Give(entry.first);
}

const std::string& LongIdTable::ShortFormOf(std::string_view id) {
    auto it = forms_.find(id);
    if (it != forms_.end() && !it->second.empty()) return it->second;
    return Give(std::string(id));
}

// ---- The reader's side: every id written goes through RecordIdOf ----------

#include <cstring>
#include <memory>

#include "gedcom/GedcomParser.h"

namespace {

// Control characters inside an id become blanks, so that no id can add a
// column to a line; then the '@' signs go. A pointer value has its tabs made
// blanks by the line reader already, so a record line and a pointer that
// spell an id alike give the same id.
void NormaliseId(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) *p = ' ';
    GedcomParser::StripAt(text);
}

}  // namespace

const char* GedcomParser::RecordIdOf(const char* text) {
    char* id = recordId.get();
    CopyCut(id, text, RawLineSize);
    NormaliseId(id);
    const size_t n = std::strlen(id);
    if (n < RecordIdSize) return id;
    if (!longIds) ScanLongIds();
    const std::string& form = longIds->ShortFormOf(id);
    std::memcpy(id, form.c_str(), form.size() + 1);
    return id;
}

// Runs once, when the first id too long for its columns is met: every id of
// the file is looked at, the way the line reader and the readers will see
// it, so that the short forms are known (and checked against each other and
// against the ids that fit) before any of them is written.
void GedcomParser::ScanLongIds() {
    longIds = std::make_unique<LongIdTable>();
    int64_t position = 0;
    if (!GedcomInput.GetPos(position)) {
        FatalError("\nFatal Error #GP03 getting file position    \n");
        return;
    }
    std::unique_ptr<char[]> text(new char[RawLineSize]);
    std::unique_ptr<char[]> id(new char[RawLineSize]);
    size_t length = 0;
    if (GedcomInput.Rewind()) {
        while (GedcomInput.ReadLine(text.get(), RawLineSize, length)) {
            const char* p = text.get();
            const char* end = p + length;
            if (end > p && end[-1] == '\n') --end;
            while (p < end && *p == ' ') ++p;
            const char* word = p;
            while (p < end && *p != ' ') ++p;
            if (p == word || p - word >= ptrdiff_t(LineLevelSize)) continue;
            while (p < end && *p == ' ') ++p;
            word = p;
            while (p < end && *p != ' ') ++p;
            if (word < end && *word == '@') {
                std::memcpy(id.get(), word, size_t(p - word));
                id[p - word] = '\0';
                NormaliseId(id.get());
                longIds->Add(id.get());
            }
            while (p < end && *p == ' ') ++p;
            const size_t n = size_t(end - p);
            if (n < 2 || n >= LineValueSize || *p != '@' || end[-1] != '@') continue;
            if (gedcom7Input && p[1] == '@') continue;        // escaped text
            std::memcpy(id.get(), p, n);
            id[n] = '\0';
            DecodeValueText(id.get());
            if (!IsPointer(id.get())) continue;
            NormaliseId(id.get());
            longIds->Add(id.get());
        }
    }
    longIds->Assign();
    if (!GedcomInput.SetPos(position)) FatalError("\nFatal Error #GP04 setting file position    \n");
}
