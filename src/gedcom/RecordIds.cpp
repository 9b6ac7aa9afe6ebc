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

std::string_view IdFormTable::IdText(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && text.front() == '@') text.remove_prefix(1);
    while (!text.empty() && (text.back() == '@' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

bool IdFormTable::HasControlCharacter(std::string_view id) {
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IdFormTable::NeedsForm(std::string_view id) { return id.size() > ShortChars || HasControlCharacter(id); }

namespace {

// The id with every control character made a blank.
std::string Cleaned(std::string_view id) {
    std::string text(id);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace

void IdFormTable::Add(std::string_view id) {
    if (NeedsForm(id)) {
        if (forms_.find(id) == forms_.end()) forms_.emplace(std::string(id), Form());
    } else if (id.find_first_of("~ ") != std::string_view::npos) {
        // Every hashed form and new id holds a '~', every cleaned form a blank.
        taken_.emplace(id);
    }
}

std::string IdFormTable::Candidate(std::string_view id, unsigned attempt) {
    uint64_t h = Fnv1a64(id);
    if (attempt > 0) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "~%u", attempt);
        h = Fnv1a64(counter, h);
    }
    char form[ShortChars + 1];
    const std::string prefix = Cleaned(id.substr(0, PrefixChars));
    std::snprintf(form, sizeof form, "%.*s~%012llX", int(prefix.size()), prefix.data(),
                  static_cast<unsigned long long>((h ^ (h >> 48)) & 0xFFFFFFFFFFFFull));
    return form;
}

IdFormTable::Form& IdFormTable::Give(const std::string& id) {
    Form& form = forms_[id];
    if (form.text.empty()) {
        for (unsigned attempt = 0;; ++attempt) {
            std::string candidate = Candidate(id, attempt);
            if (taken_.insert(candidate).second) {
                form.text = std::move(candidate);
                break;
            }
        }
    }
    return form;
}

void IdFormTable::Assign() {
    // An id with control characters keeps its cleaned text when that text
    // has its blanks inside, no other such id cleans to it, and no id of the
    // file spells it (the ids with a blank are in taken_).
    std::map<std::string, int, std::less<>> cleanedCount;
    for (const auto& entry : forms_)
        if (entry.first.size() <= ShortChars) ++cleanedCount[Cleaned(entry.first)];
    for (auto& [id, form] : forms_) {
        if (id.size() > ShortChars || !form.text.empty()) continue;
        std::string cleaned = Cleaned(id);
        if (cleaned.front() == ' ' || cleaned.back() == ' ' || cleanedCount[cleaned] != 1) continue;
        if (taken_.insert(cleaned).second) form.text = std::move(cleaned);
    }
    // The rest get hashed forms. The map is sorted by id, so the forms do not
    // depend on where in the file an id first stands.
    for (auto& entry : forms_)
        if (entry.second.text.empty()) Give(entry.first);
}

IdFormTable::Form& IdFormTable::FormOf(std::string_view id) {
    auto it = forms_.find(id);
    if (it != forms_.end() && !it->second.text.empty()) return it->second;
    return Give(std::string(id));
}

std::string IdFormTable::NewId() {
    for (;;) {
        std::string id = "~" + std::to_string(nextNewId_++);
        if (taken_.insert(id).second) return id;
    }
}

// ---- The reader's side: every id written goes through RecordIdOf ----------

#include <cstring>
#include <memory>

#include "gedcom/GedcomParser.h"

namespace {

// The tags whose value the readers follow as a pointer whatever its form.
bool TakesAnyValueAsPointer(std::string_view tag) {
    return tag == "HUSB" || tag == "WIFE" || tag == "FAMC" || tag == "FAMS";
}

// An id for a warning line: each control character in caret notation ('^I'
// for a tab, '^A' for byte 1, '^?' for byte 127).
std::string Visible(std::string_view id) {
    std::string text;
    for (char c : id) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            text += '^';
            text += u == 0x7F ? '?' : char(u + 0x40);
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

const char* GedcomParser::RecordIdOf(std::string_view text) {
    const std::string_view id = IdFormTable::IdText(text);
    char* out = recordId_.get();
    if (!IdFormTable::NeedsForm(id)) {
        CopyCut(out, id, RawLineSize);
        return out;
    }
    if (!idForms_) {
        ScanIds();
        if (owner_.FatalFlag) {
            out[0] = '\0';
            return out;
        }
    }
    IdFormTable::Form& form = idForms_->FormOf(id);
    if (!form.reported && IdFormTable::HasControlCharacter(id)) {
        // The first time such an id is met, ErrLog.txt tells how it is written.
        form.reported = true;
        const std::string what = "id '" + Visible(id) + "' written as '" + form.text + "'";
        WarnAboutLine("Record Id", what.c_str());
    }
    std::memcpy(out, form.text.c_str(), form.text.size() + 1);
    return out;
}

const char* GedcomParser::PointerIdOf() {
    if (line_.ValueIsText()) {
        recordId_[0] = '\0';
        return recordId_.get();
    }
    return RecordIdOf(line_.RawValue());
}

// Runs once, when the first id that needs a form is met (or a record that
// needs a new id): every id and pointer of the file is looked at, the way the
// line reader and the readers will see it, so that the forms are known (and
// checked against each other and against the ids written as they are) before
// any of them is written.
void GedcomParser::ScanIds() {
    idForms_ = std::make_unique<IdFormTable>();
    int64_t position = 0;
    if (!GedcomInput.GetPos(position)) {
        FatalError("\nFatal Error #GP03 getting file position    \n");
        return;
    }
    std::unique_ptr<char[]> text(new char[RawLineSize]);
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
            const std::string_view tag(word, size_t(p - word));
            if (!tag.empty() && tag[0] == '@') idForms_->Add(IdFormTable::IdText(tag));
            while (p < end && *p == ' ') ++p;
            const std::string_view value(p, size_t(end - p));
            if (value.empty() || value.size() >= LineValueSize) continue;
            if (gedcom7Input_ && value.size() > 1 && value[0] == '@' && value[1] == '@') continue;   // text
            if (IsPointer(value) || TakesAnyValueAsPointer(tag)) idForms_->Add(IdFormTable::IdText(value));
        }
    }
    idForms_->Assign();
    if (!GedcomInput.SetPos(position)) FatalError("\nFatal Error #GP04 setting file position    \n");
}

void GedcomParser::GiveRecordId() {
    if (!idForms_) ScanIds();
    if (owner_.FatalFlag) return;
    const std::string xref = "@" + idForms_->NewId() + "@";
    line_.GiveRecordId(xref.c_str());
}
