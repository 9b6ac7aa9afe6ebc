/*
 * Replaces record identifiers in the individuals file and the two citation files with entry
 * numbers, the line positions of those records in their key files. Run handles three phases, one
 * after another. Each phase sizes the lookup array from a counter, loads the key file's first
 * column with each line's position, orders the keys byte-wise and indexes them, then rewrites the
 * target file through FindXRef. The rewritten fields point into parent_, number_ and spouses_,
 * which the next line's edit overwrites.
 */
#include "passes/DBSubRefNo.h"

#include <algorithm>
#include <cstring>

namespace {

// Room of the rebuilt spouse-family list: 460 characters.
constexpr std::size_t SpouseListLimit = 460;

// Ties on key go by position, so among duplicate identifiers the lowest line position comes first
// and is the one the index keeps.
bool KeyLess(const char* x, const char* y) {
    const auto* a = reinterpret_cast<const XRefKey*>(x);
    const auto* b = reinterpret_cast<const XRefKey*>(y);
    if (int c = std::strcmp(a->key, b->key)) return c < 0;
    return a->position < b->position;
}

}  // namespace

DBSubRefNo::~DBSubRefNo() { FreeArray(array_); }

const XRefKey* DBSubRefNo::Entry(uint32_t i) const {
    return reinterpret_cast<const XRefKey*>(array_.Items[i]);
}

bool DBSubRefNo::Run() {
    struct Phase {
        uint32_t size;
        int keys;
        int rewrite;
    };
    // Each phase: entries to allocate, key file to load, file to rewrite.
    const Phase phases[] = {{Counters.Families, TmpFamilies, TmpIndividuals},
                            {Counters.Sources, TmpSources, TmpSourceCitations},
                            {Counters.Repositories, TmpRepositories, TmpRepoCitations}};
    for (const Phase& phase : phases) {
        if (!AllocateArray(phase.size) || !CreateXRefArray(phase.keys) || !PrepDB(phase.rewrite))
            return false;
        // The array is released after each phase, so the next phase allocates for its own count.
        FreeArray(array_);
        UsedEntries = 0;
    }
    return true;
}

bool DBSubRefNo::AllocateArray(uint32_t n) {
    UsedEntries = 0;
    if (AllocateEntries(array_, n, sizeof(XRefKey))) return true;
    ReportNoMemory(ctx_, array_, "Insufficient memory to allocate Array  \n", "DBSubRefNo::AllocateArray", true);
    return false;
}

bool DBSubRefNo::CreateXRefArray(int file) {
    index_.Clear();
    // A zero count loads nothing and leaves the index cleared, so every lookup in the rewrite
    // gives -1.
    if (array_.Capacity == 0) return true;
    const char* caption = "DBSubRefNo::CreateXRefArray";
    std::FILE* f = OpenTempFile(ctx_, file, "r", caption);
    // OpenTempFile has already reported the failure; FinishStep(true) sets FatalFlag and returns
    // false.
    if (!f) return FinishStep(ctx_, true);
    ReadKeys(f);
    if (FinishArrayLoad(ctx_, f, file, caption, array_, UsedEntries, index_, KeyLess)) return true;
    ctx_.FatalFlag = 1;
    return false;
}

void DBSubRefNo::ReadKeys(std::FILE* key) {
    UsedEntries = 0;
    LineReader reader(key);
    char* line;
    // The key of line n is the identifier of entry n, so every line counts,
    // also one without an identifier. It is the line's first column.
    static_assert(int(FamColumn::Id) == 1 && int(SourceColumn::Id) == 1 && int(RepoColumn::Id) == 1);
    // Lines beyond Capacity are ignored, so positions never exceed the counter.
    while (UsedEntries < array_.Capacity && (line = reader.Next())) {
        auto* e = reinterpret_cast<XRefKey*>(array_.Items[UsedEntries]);
        std::size_t len = std::strcspn(line, "\t\n");
        // A longer identifier is cut to fit with its terminator.
        if (len > sizeof e->key - 1) len = sizeof e->key - 1;
        std::memcpy(e->key, line, len);
        e->key[len] = '\0';
        e->position = UsedEntries++;
    }
}

bool DBSubRefNo::AllocateQuietly(uint32_t n) {
    UsedEntries = 0;
    index_.Clear();
    if (AllocateEntries(array_, n, sizeof(XRefKey))) return true;
    FreeArray(array_);
    return false;
}

bool DBSubRefNo::LoadKeys(std::FILE* key) {
    index_.Clear();
    ReadKeys(key);
    if (std::ferror(key)) return false;
    OrderArray(array_, UsedEntries, index_, KeyLess);
    return true;
}

int DBSubRefNo::FindXRef(const char* identifier) const {
    if (!identifier || *identifier == '\0') return -1;
    const int64_t i = index_.Find(identifier);
    return i < 0 ? -1 : int(Entry(uint32_t(i))->position);
}

void DBSubRefNo::EditIndividualLine(char* line, FieldList& fields) {
    SplitFields(line, fields);
    EditIndividualFields(fields);
}

void DBSubRefNo::EditIndividualFields(FieldList& fields) {
    const char*& parent = fields[IndiColumn::ParentFamily];
    // An empty parent stays empty; an unknown one becomes empty text, a known one its number, e.g.
    // entry 7 gives "7".
    if (*parent != '\0') {
        int i = FindXRef(parent);
        parent_[0] = '\0';
        if (i >= 0) NumberText(unsigned(i), parent_);
        parent = parent_;
    }
    const char* spouses = fields[IndiColumn::SpouseFamilies];
    if (*spouses == '\0') return;
    std::size_t len = 0;
    spouses_[0] = '\0';
    // Each '@' marks one piece to look up; a piece that cannot be read or is not found is dropped
    // from the list.
    int n = CountChar("@", spouses);
    char piece[PieceSize];
    for (int k = 1; k <= n; ++k) {
        if (!GetField(k, "@", spouses, piece)) continue;
        int i = FindXRef(piece);
        if (i < 0) continue;
        char item[16];
        item[0] = '@';
        // NumberText's return is counted as the digits written, so entry 42 gives "@42" and add =
        // 3.
        int add = 1 + NumberText(unsigned(i), item + 1);
        // Whole numbers only: a number cut short would name another family.
        if (len + std::size_t(add) > SpouseListLimit) break;
        // The terminator is copied as well, so spouses_ stays a complete text after each item and
        // the loop can stop at any point.
        std::memcpy(spouses_ + len, item, std::size_t(add) + 1);
        len += std::size_t(add);
    }
    fields[IndiColumn::SpouseFamilies] = spouses_;
}

void DBSubRefNo::EditCitationLine(char* line, FieldList& fields) {
    // The cited source or repository stands in the same column of both files.
    static_assert(int(CitationColumn::Source) == int(RepoCitationColumn::Repository));
    SplitFields(line, fields);
    const char*& cited = fields[CitationColumn::Source];
    int i = FindXRef(cited);
    number_[0] = '\0';
    // A cited identifier that is not found becomes an empty column.
    if (i >= 0) NumberText(unsigned(i), number_);
    cited = number_;
}

bool DBSubRefNo::PrepDB(int file) {
    // With zero ticks there is no progress tick or cancel check, so the result reflects only
    // errors.
    return RewriteTempFile(ctx_, file, "DBSubRefNo::PrepDB", 0, [this, file](char* line, FieldList& fields) {
        if (file == TmpIndividuals)
            EditIndividualLine(line, fields);
        else
            EditCitationLine(line, fields);
        return fields.count;
    });
}
