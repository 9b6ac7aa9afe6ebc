#include "passes/DBLinkRefs.h"

namespace {
const char* const PrepCaption = "DBIndiRefSwap::PrepDB";
}  // namespace

bool DBLinkRefs::LinkChildren() {
    return swap_.AllocateArray(Counters.IndexEntries) && swap_.LoadIndexArray() && swap_.PrepDB(TmpChildLinks);
}

bool DBLinkRefs::CountChildren() { return count_.AllocateArray(Counters.Families) && count_.CreateFamCArray(); }

bool DBLinkRefs::RewriteFiles() {
    if (!families_.AllocateArray(Counters.Families) || !families_.CreateXRefArray(TmpFamilies)) return false;

    // Husband and wife, then the children's place and count; a tick for each
    // of the two passes.
    if (!RewriteTempFile(ctx_, TmpFamilies, PrepCaption, 2, [this](char* line, FieldList& fields) {
            swap_.EditFamilyLine(line, fields);
            return count_.EditFamilyFields(fields);
        }))
        return false;

    // The alternate names, whether there are children, then the families.
    if (!RewriteTempFile(ctx_, TmpIndividuals, PrepCaption, 2, [this](char* line, FieldList& fields) {
            swap_.EditIndividualLine(line, fields);
            count_.EditIndividualFields(fields);
            families_.EditIndividualFields(fields);
            // The columns DBSubRefNo would have found in the line DBCountChil
            // wrote (all of them): an empty last column is not counted.
            constexpr int AllColumns = ColumnCount<IndiColumn>;
            static_assert(int(IndiColumn::HasChildren) == AllColumns);
            return *fields[IndiColumn::HasChildren] != '\0' ? AllColumns : AllColumns - 1;
        }))
        return false;

    const struct {
        uint32_t size;
        int keys;
        int rewrite;
    } phases[] = {{Counters.Sources, TmpSources, TmpSourceCitations},
                  {Counters.Repositories, TmpRepositories, TmpRepoCitations}};
    for (const auto& phase : phases) {
        if (!records_.AllocateArray(phase.size) || !records_.CreateXRefArray(phase.keys) ||
            !records_.PrepDB(phase.rewrite))
            return false;
    }
    return true;
}
