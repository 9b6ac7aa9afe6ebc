/*
 * Finds, from the child-link file, where each family's run of child lines starts and how many
 * lines it has. It then writes those numbers into the family file and a has-children mark into the
 * individual file. Run allocates one entry per counted family, and ScanChildFile fills and indexes
 * the entries. If some family's lines were not consecutive, RegroupChildFile rewrites the child
 * file grouped by family and the scan is repeated, so positions match the rewritten file. The two
 * Prep methods then rewrite their files line by line through FindFamily, so they need the index
 * built first.
 */
#include "passes/DBCountChil.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

const char* const NoMemoryText = "Insufficient memory to allocate Array\n";
const char* const NoMemoryCaption = "DBCountChil::AllocateArray";
const char* const CreateCaption = "DBCountChil::CreateFamCArray";

// Orders by identifier, then by the line where the run begins, so two runs of one family sit side
// by side in file order.
bool FamilyLess(const char* x, const char* y) {
    const auto* a = reinterpret_cast<const FamCEntry*>(x);
    const auto* b = reinterpret_cast<const FamCEntry*>(y);
    if (int c = std::strcmp(a->FamXRef, b->FamXRef)) return c < 0;
    return a->FirstChild < b->FirstChild;
}

// The family identifier of a child line: its first column, cut to 23 characters.
void FamilyKey(const char* line, char (&key)[24]) {
    static_assert(int(ChildColumn::Family) == 1);
    // The family column is first, so the key is the text before the first tab or newline:
    // "F12\t..." gives "F12"; a longer identifier is cut to 23 characters.
    std::size_t len = std::strcspn(line, "\t\n");
    if (len > sizeof key - 1) len = sizeof key - 1;
    std::memcpy(key, line, len);
    key[len] = '\0';
}

}  // namespace

DBCountChil::~DBCountChil() { FreeArray(array_); }

const FamCEntry* DBCountChil::Entry(uint32_t i) const {
    return reinterpret_cast<const FamCEntry*>(array_.Items[i]);
}

bool DBCountChil::Run() {
    // The order matters: the Prep steps look families up in the index that CreateFamCArray builds.
    return AllocateArray(Counters.Families) && CreateFamCArray() && PrepIndiDB() && PrepFamiDB();
}

bool DBCountChil::AllocateArray(uint32_t n) {
    UsedEntries = 0;
    if (AllocateEntries(array_, n, sizeof(FamCEntry))) return true;
    ReportNoMemory(ctx_, array_, NoMemoryText, NoMemoryCaption, false);
    return false;
}

bool DBCountChil::ScanChildFile(bool& regroup) {
    regroup = false;
    // Cleared because the scan after regrouping builds the index again.
    index_.Clear();
    std::FILE* f = OpenTempFile(ctx_, TmpChildLinks, "r", CreateCaption);
    if (!f) return FinishStep(ctx_, true);
    UsedEntries = 0;
    bool error = false;
    LineReader reader(f);
    char key[24];
    char previous[24];
    std::strcpy(previous, "@@NOREC@@");
    FamCEntry* current = nullptr;
    // Every line is one entry of the children section, so every line counts.
    uint32_t position = 0;
    for (char* line; (line = reader.Next()); ++position) {
        FamilyKey(line, key);
        // Only adjacent lines of one family extend the current run; a family that reappears later
        // starts a new entry. Keys A, A, B, A give A from 0 with 2 lines, B from 2 with 1, and A
        // from 3 with 1.
        if (current && std::strcmp(key, previous) == 0) {
            ++current->ChildCount;
            continue;
        }
        if (UsedEntries == array_.Capacity) {
            // More families have children than there are family records
            // (child links to families the file lacks): make room.
            uint32_t more = array_.Capacity < 16 ? 16 : array_.Capacity;
            if (!GrowEntries(array_, array_.Capacity + more, sizeof(FamCEntry))) {
                CloseTempFile(TmpChildLinks);
                ReportNoMemory(ctx_, array_, NoMemoryText, NoMemoryCaption, false);
                UsedEntries = 0;
                return false;
            }
        }
        current = reinterpret_cast<FamCEntry*>(array_.Items[UsedEntries++]);
        std::memcpy(current->FamXRef, key, sizeof key);
        current->FirstChild = position;
        current->ChildCount = 1;
        std::memcpy(previous, key, sizeof key);
    }
    if (!FinishArrayLoad(ctx_, f, TmpChildLinks, CreateCaption, array_, UsedEntries, index_, FamilyLess))
        error = true;
    // With the entries in FamilyLess order, a repeated non-empty identifier in neighbouring
    // entries means that family's lines were split. Empty identifiers are skipped because
    // FindFamily never finds them.
    for (uint32_t i = 1; i < UsedEntries; ++i)
        if (Entry(i)->FamXRef[0] != '\0' && std::strcmp(Entry(i - 1)->FamXRef, Entry(i)->FamXRef) == 0)
            regroup = true;
    if (error) ctx_.FatalFlag = 1;
    return !error;
}

bool DBCountChil::RegroupChildFile() {
    const std::string path = TempFilePath(ctx_, TmpChildLinks);
    const std::string workPath = ctx_.ProgramDir + WorkFileName;
    try {
        std::string text;
        {
            std::FILE* f = OpenTempFile(ctx_, TmpChildLinks, "r", CreateCaption);
            if (!f) return FinishStep(ctx_, true);
            char buffer[65536];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
            bool bad = std::ferror(f) != 0;
            CloseTempFile(TmpChildLinks);
            if (bad) {
                ReportFileError(CreateCaption, path, FileErrorKind::Access);
                return FinishStep(ctx_, true);
            }
        }
        // Each line goes to the place of its family's first line, keeping
        // the order (by birth) within the family.
        std::vector<std::pair<uint32_t, std::pair<std::size_t, std::size_t>>> lines;
        char key[24];
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            FamilyKey(text.c_str() + start, key);
            int i = FindFamily(key);
            // All lines of a family get the FirstChild of whichever of its entries the index
            // finds, so they share one rank; a line with an empty identifier keeps its own
            // position. Keys A, B, A rank 0, 1, 0 when the first A entry is found, and the sort
            // gives A, A, B.
            uint32_t rank = i >= 0 ? Entry(uint32_t(i))->FirstChild : uint32_t(lines.size());
            lines.push_back({rank, {start, end - start}});
            start = end;
        }
        // Stable, so lines of equal rank keep their order in the file.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        // The regrouped text goes to a work file, which replaces the child file only after every
        // write and the close succeeded.
        std::FILE* work = OpenStream(workPath, "w");
        if (!work) {
            ReportFileError(CreateCaption, workPath, FileErrorKind::Opening);
            return FinishStep(ctx_, true);
        }
        bool error = false;
        for (const auto& l : lines)
            if (std::fwrite(text.data() + l.second.first, 1, l.second.second, work) != l.second.second) {
                error = true;
                break;
            }
        if (CloseStream(work) != 0) error = true;
        if (error || RenameRunFile(workPath, path) != 0) {
            ReportFileError(CreateCaption, workPath, FileErrorKind::Writing);
            std::remove(workPath.c_str());
            return FinishStep(ctx_, true);
        }
        return true;
    } catch (const std::bad_alloc&) {
        ReportNoMemory(ctx_, array_, NoMemoryText, NoMemoryCaption, false);
        UsedEntries = 0;
        return false;
    }
}

bool DBCountChil::CreateFamCArray() {
    // No families were counted, so there is nothing to scan.
    if (array_.Capacity == 0) return true;
    bool regroup = false;
    if (!ScanChildFile(regroup)) return false;
    if (!regroup) return true;
    if (!RegroupChildFile()) return false;
    // This scan records positions in the regrouped file; its regroup result is not acted on again.
    return ScanChildFile(regroup);
}

int DBCountChil::FindFamily(const char* identifier) const {
    if (*identifier == '\0') return -1;
    return int(index_.Find(identifier));
}

int DBCountChil::EditIndividualFields(FieldList& fields) {
    const char* spouses = fields[IndiColumn::SpouseFamilies];
    const char* flag = "";
    int n = CountChar("@", spouses);
    char piece[PieceSize];
    // Each piece of the spouse field is looked up, one per @ counted. The first that names a
    // family with child lines marks the individual, since the index holds only such families.
    for (int k = 1; k <= n; ++k) {
        if (GetField(k, "@", spouses, piece) && FindFamily(piece) >= 0) {
            flag = "1";
            break;
        }
    }
    fields[IndiColumn::HasChildren] = flag;
    return ColumnCount<IndiColumn>;
}

int DBCountChil::EditFamilyFields(FieldList& fields) {
    // Cleared first, so a family without child lines writes empty columns.
    fields[FamColumn::FirstChild] = "";
    fields[FamColumn::ChildCount] = "";
    int i = FindFamily(fields[FamColumn::Id]);
    if (i >= 0) {
        // The numbers go into member buffers, so the text the fields point at outlives this call.
        NumberText(unsigned(Entry(uint32_t(i))->FirstChild), first_);
        NumberText(unsigned(Entry(uint32_t(i))->ChildCount), count_);
        fields[FamColumn::FirstChild] = first_;
        fields[FamColumn::ChildCount] = count_;
    }
    return ColumnCount<FamColumn>;
}

bool DBCountChil::PrepIndiDB() {
    return RewriteTempFile(ctx_, TmpIndividuals, "DBCountChil::PrepIndiDB", 1, [this](char* line, FieldList& fields) {
        SplitFields(line, fields);
        return EditIndividualFields(fields);
    });
}

bool DBCountChil::PrepFamiDB() {
    return RewriteTempFile(ctx_, TmpFamilies, "DBCountChil::PrepFamiDB", 1, [this](char* line, FieldList& fields) {
        SplitFields(line, fields);
        return EditFamilyFields(fields);
    });
}
