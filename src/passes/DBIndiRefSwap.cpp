#include "passes/DBIndiRefSwap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/Logs.h"

namespace {

const char* const PrepCaption = "DBIndiRefSwap::PrepDB";

// Entry numbers are written without leading zeros: the shorter is smaller.
int CompareNumbers(const char* a, const char* b) {
    std::size_t la = std::strlen(a), lb = std::strlen(b);
    if (la != lb) return la < lb ? -1 : 1;
    return std::strcmp(a, b);
}

bool IndexLess(const char* x, const char* y) {
    const auto* a = reinterpret_cast<const IndexEntry*>(x);
    const auto* b = reinterpret_cast<const IndexEntry*>(y);
    if (int c = std::strcmp(a->XRef, b->XRef)) return c < 0;
    if (int c = std::strcmp(a->AltNameFlag, b->AltNameFlag)) return c < 0;
    return CompareNumbers(a->IndiNo, b->IndiNo) < 0;
}

}  // namespace

DBIndiRefSwap::~DBIndiRefSwap() { FreeArray(array_); }

const IndexEntry* DBIndiRefSwap::Entry(uint32_t i) const {
    return reinterpret_cast<const IndexEntry*>(array_.Items[i]);
}

bool DBIndiRefSwap::Run() {
    return AllocateArray(Counters.IndexEntries) && LoadIndexArray() && PrepDB(TmpChildLinks) &&
           PrepDB(TmpFamilies) && PrepDB(TmpIndividuals);
}

bool DBIndiRefSwap::AllocateArray(uint32_t n) {
    used_ = 0;
    if (AllocateEntries(array_, n, sizeof(IndexEntry))) return true;
    ReportNoMemory(ctx_, array_, "Insufficient memory to allocate array  \n", "DBIndiRefSwap::AllocateArray", true);
    return false;
}

bool DBIndiRefSwap::LoadIndexArray() {
    index_.Clear();
    const char* caption = "DBIndiRefSwap::LoadIndexArray";
    std::FILE* f = OpenTempFile(ctx_, TmpIndex, "r", caption);
    if (!f) return FinishStep(ctx_, true);
    used_ = 0;
    LineReader reader(f);
    FieldList fields;
    char* line;
    while (used_ < array_.Capacity && (line = reader.Next())) LoadLine(line, fields);
    if (!FinishArrayLoad(ctx_, f, TmpIndex, caption, array_, used_, index_, IndexLess)) {
        ctx_.FatalFlag = 1;
        return false;
    }
    return true;
}

bool DBIndiRefSwap::LoadLine(char* line, FieldList& fields) {
    if (used_ == array_.Capacity) return false;
    SplitFields(line, fields);
    // A line without an identifier can never be referred to.
    if (*fields[IndexColumn::XRef] == '\0') return true;
    auto* e = reinterpret_cast<IndexEntry*>(array_.Items[used_++]);
    CopyColumn(e->XRef, fields, IndexColumn::XRef, sizeof e->XRef);
    CopyColumn(e->IndiNo, fields, IndexColumn::Entry, sizeof e->IndiNo);
    CopyColumn(e->AltNameFlag, fields, IndexColumn::AltNameFlag, sizeof e->AltNameFlag);
    return true;
}

bool DBIndiRefSwap::LoadIndexArray(IndexHandOver& lines) {
    index_.Clear();
    used_ = 0;
    // The lines come in the array's order; only an identifier or a number
    // cut to the entry's room, or a line the file would hold in pieces, may
    // upset it, and then the array is sorted as after reading the file.
    bool ordered = true;
    FieldList fields;
    std::string text;
    for (const IndexHandOver::Line& l : lines.Lines) {
        if (used_ == array_.Capacity) break;
        if (l.length == 0) continue;
        char number[16];
        const std::size_t digits = std::size_t(NumberText(l.entry, number));
        // The file's line: identifier, tab, number, tab, flag, newline.
        const std::size_t length = l.length + digits + 4;
        if (length <= std::size_t(PassLineSize) - 1) {
            auto* e = reinterpret_cast<IndexEntry*>(array_.Items[used_++]);
            const std::size_t x = std::min<std::size_t>(l.length, sizeof e->XRef - 1);
            std::memcpy(e->XRef, lines.Identifier(l), x);
            e->XRef[x] = '\0';
            const std::size_t d = std::min(digits, sizeof e->IndiNo - 1);
            std::memcpy(e->IndiNo, number, d);
            e->IndiNo[d] = '\0';
            e->AltNameFlag[0] = l.alternate ? '1' : '0';
            e->AltNameFlag[1] = '\0';
            if (x < l.length || d < digits) ordered = false;
            continue;
        }
        // Read from the file, the line comes in pieces of PassLineSize - 1
        // characters, each loaded as a line.
        ordered = false;
        text.assign(lines.Identifier(l), l.length);
        ((text += '\t') += number) += l.alternate ? "\t1\n" : "\t0\n";
        for (std::size_t at = 0; at < text.size(); at += PassLineSize - 1) {
            std::string piece = text.substr(at, PassLineSize - 1);
            if (!LoadLine(piece.data(), fields)) break;
        }
    }
    lines.Release();
    if (ordered) {
        index_.Build(array_, used_);
    } else {
        OrderArray(array_, used_, index_, IndexLess);
    }
    return true;
}

namespace {
// Whether an entry number is written as NumberText writes its value: digits
// without a leading zero (or "0").
bool PlainNumber(const char* text) {
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] != '\0')) return false;
    for (const char* p = text + 1; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

int NumberValue(const char* text) {
    if (!PlainNumber(text)) return std::atoi(text);
    int n = 0;
    for (const char* p = text; *p; ++p) n = n * 10 + (*p - '0');
    return n;
}
}  // namespace

int64_t DBIndiRefSwap::FirstEntry(const char* xref) {
    const int64_t found = index_.Find(xref);
    if (found < 0) {
        std::string text = "Data Error: ";
        text += xref;
        text += " cross reference missing in GEDCOM file\n";
        AddLogEntry(text);
    }
    return found;
}

int DBIndiRefSwap::FindIndiNo(const char* xref, char* out, bool listAlternates) {
    // The first entry of the identifier.
    const int64_t found = FirstEntry(xref);
    if (found < 0) return -1;
    const uint32_t lo = uint32_t(found);
    if (!listAlternates) return NumberValue(Entry(lo)->IndiNo);

    // Whole numbers only: a number cut short would name another entry.
    std::size_t len = 0;
    out[0] = '\0';
    for (uint32_t i = lo + 1; i < used_ && std::strcmp(Entry(i)->XRef, xref) == 0; ++i) {
        std::size_t add = 1 + std::strlen(Entry(i)->IndiNo);
        if (len + add > AltListSize - 1) break;
        out[len] = 'A';
        std::memcpy(out + len + 1, Entry(i)->IndiNo, add);   // with its terminator
        len += add;
    }
    return 0;
}

const char* DBIndiRefSwap::EntryText(const char* xref, char* number) {
    const int64_t found = FirstEntry(xref);
    if (found < 0) return nullptr;
    const char* text = Entry(uint32_t(found))->IndiNo;
    // The index's own text where it is what NumberText would write.
    if (PlainNumber(text)) return text;
    const int no = std::atoi(text);
    if (no < 0) return nullptr;
    NumberText(unsigned(no), number);
    return number;
}

void DBIndiRefSwap::EditChildLine(char* line, FieldList& fields) {
    // The sort key is the first column (family id and birth key, no tab);
    // what follows it is a line of the ChildColumn layout.
    static_assert(int(ChildLinkColumn::SortKey) == 1 && int(ChildColumn::Family) == 1);
    char* rest = std::strchr(line, '\t');
    if (rest) {
        ++rest;
    } else {
        rest = line + std::strcspn(line, "\n");
    }
    SplitFields(rest, fields);
    const char* number = EntryText(fields[ChildColumn::Child], number1_);
    fields[ChildColumn::Child] = number ? number : "";
}

void DBIndiRefSwap::EditFamilyLine(char* line, FieldList& fields) {
    SplitFields(line, fields);
    const struct {
        FamColumn column;
        char* number;
    } spouses[2] = {{FamColumn::Husband, number1_}, {FamColumn::Wife, number2_}};
    for (const auto& spouse : spouses) {
        const char*& field = fields[spouse.column];
        if (*field == '\0') continue;
        const char* number = EntryText(field, spouse.number);
        field = number ? number : "";
    }
}

void DBIndiRefSwap::EditIndividualLine(char* line, FieldList& fields) {
    SplitFields(line, fields);
    const char*& mark = fields[IndiColumn::AltNames];
    const char*& xref = fields[IndiColumn::XRef];
    if (*mark == '\0') return;
    if (std::strcmp(mark, "A") == 0) {
        if (FindIndiNo(xref, list_, true) == 0) {
            mark = list_;
        } else {
            // Not in the index: no alternate names can be listed.
            mark = "";
        }
        return;
    }
    const char* number = EntryText(xref, number1_);
    mark = "A";
    if (number) xref = number;
}

bool DBIndiRefSwap::PrepDB(int file) {
    return RewriteTempFile(ctx_, file, PrepCaption, 1, [this, file](char* line, FieldList& fields) {
        if (file == TmpChildLinks)
            EditChildLine(line, fields);
        else if (file == TmpFamilies)
            EditFamilyLine(line, fields);
        else
            EditIndividualLine(line, fields);
        return fields.count;
    });
}
