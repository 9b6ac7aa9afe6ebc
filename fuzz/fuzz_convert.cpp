// Fuzzes the whole conversion into a scratch directory: a finished run must
// leave a database that reads back cleanly, whose sections hold the entries
// the run wrote for them, and no other file; any other outcome must leave
// neither; the input is never changed. The database's GEDCOM export must
// convert again, and export to the same file (its HEAD's FILE line apart).
#include "FuzzCommon.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "pdb/DatabaseFile.h"
#include "pdb/GedcomExport.h"
#include "support/PdbReader.h"

// Each section holds the lines DBCombFiles sent for its part of the
// combined stream, the individuals one per line of the index and the events
// one per event numbered by the reader; the general part is one line, and
// the person count is the reader's.
static void CheckSectionSizes(const RunContext& ctx, const PdbFile& pdb, const std::vector<size_t>& sizes) {
    const std::vector<uint32_t>& parts = ctx.CombinedPartLines;
    if (parts.size() != 10 || parts[0] != 1) Broken("the combined stream's parts were not counted");
    for (size_t s = 0; s < 9; ++s) {
        if (sizes[s] != parts[s + 1]) {
            std::fprintf(stderr, "\n*** section %zu: %zu entries, %u lines written\n", s, sizes[s],
                         unsigned(parts[s + 1]));
            Broken("a section does not hold the entries written for it");
        }
    }
    if (sizes[0] != Counters.IndexEntries) Broken("the individuals section differs from the index");
    if (sizes[1] != Counters.Events) Broken("the events section differs from the events read");
    if (pdb.individualCount != uint16_t(Counters.Individuals)) Broken("the person count differs from the reader's");
}

// Whether the round trip of the database lies outside what it promises: a
// list of events, citations or spouse families that may have reached its
// limit, a text with a byte Windows-1252 leaves undefined, or a record so
// full that the database writer may have shortened its texts.
static bool OutsideRoundTrip(DatabaseFile& file) {
    for (uint32_t r = 0; r < file.Records().size(); ++r)
        if (file.Records()[r].length > 60000) return true;
    auto any = [&](int section, auto column, size_t limit) {
        bool near = false;
        file.ForEachColumn(section, EntryColumn(column), [&](uint32_t, std::string_view text) {
            if (text.size() + 21 >= limit) near = true;
        });
        return near;
    };
    if (any(IndividualsSection, IndiColumn::Events, 560) || any(IndividualsSection, IndiColumn::SpouseFamilies, 460) ||
        any(IndividualsSection, IndiColumn::NameCitations, 270) || any(EventsSection, EventColumn::Citations, 270) ||
        any(FamiliesSection, FamColumn::Events, 560) || any(FamiliesSection, FamColumn::Citations, 270) ||
        any(ChildrenSection, ChildColumn::Citations, 270))
        return true;
    // Events beyond the count a record's list takes are dropped with the list.
    bool many = false;
    file.ForEachColumn(IndividualsSection, EntryColumn(IndiColumn::Events), [&](uint32_t, std::string_view text) {
        if (std::count(text.begin(), text.end(), 'E') >= 120) many = true;
    });
    file.ForEachColumn(FamiliesSection, EntryColumn(FamColumn::Events), [&](uint32_t, std::string_view text) {
        if (std::count(text.begin(), text.end(), 'E') >= 120) many = true;
    });
    return many;
}

static bool HasUndefinedByte(const std::string& utf8) {
    for (size_t i = 0; i + 1 < utf8.size(); ++i)
        if (utf8[i] == '\xC2' && std::string_view("\x81\x8D\x8F\x90\x9D").find(utf8[i + 1]) != std::string_view::npos)
            return true;
    return false;
}

// Whether two records of the export have the same id (two individuals of
// one id in the input keep it in the database).
static bool HasRepeatedId(const std::string& gedcom) {
    std::set<std::string> ids;
    std::istringstream in(gedcom);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0 @", 0) == 0 && !ids.insert(line.substr(2, line.find(' ', 2) - 2)).second) return true;
    return false;
}

// Whether a person of the export is a child of one family twice: the
// conversion sorts such links by what follows the family and the birth key
// (pedigree, note and citation numbers), which the export cannot foresee.
static bool HasRepeatedChildLink(const std::string& gedcom) {
    std::set<std::string> families;
    std::istringstream in(gedcom);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0 ", 0) == 0) families.clear();
        else if (line.rfind("1 FAMC ", 0) == 0 && !families.insert(line.substr(7)).second) return true;
    }
    return false;
}

// Whether a person of the export has two names the sort's collation finds
// the same (they differ at most in case): a conversion orders alternate
// names as the sorted index does, and keeps no order between such names.
static bool HasNamesAlike(const std::string& gedcom) {
    std::set<std::string> names;
    std::istringstream in(gedcom);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0 ", 0) == 0) {
            names.clear();
        } else if (line.rfind("1 NAME ", 0) == 0) {
            for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!names.insert(line).second) return true;
        }
    }
    return false;
}

static std::string WithoutFileLine(const std::string& gedcom) {
    std::istringstream in(gedcom);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("1 FILE ", 0) != 0) out += line + "\n";
    return out;
}

// Converts the export of the database at path again and exports the result:
// the same file.
static void CheckRoundTrip(const std::string& path) {
    std::string first;
    try {
        auto file = DatabaseFile::Load(path);
        if (OutsideRoundTrip(*file)) return;
        first = ExportGedcomText(*file, "fuzz");
    } catch (const DatabaseError&) {
        Broken("the database does not export");
    }
    if (HasUndefinedByte(first) || HasRepeatedId(first) || HasRepeatedChildLink(first) || HasNamesAlike(first))
        return;
    YesView view;
    RunContext ctx = PrepareRun(reinterpret_cast<const uint8_t*>(first.data()), first.size(), &view);
    ctx.OutputPath = ctx.ProgramDir + "again.pdb";
    RunConversion(ctx);
    CloseErrLog();
    GedcomInput.Close();
    if (ctx.FatalFlag || ctx.CancelFlag) Broken("the export does not convert");
    std::string second;
    try {
        auto again = DatabaseFile::Load(ctx.OutputPath);
        second = ExportGedcomText(*again, "fuzz");
    } catch (const DatabaseError&) {
        Broken("the export's database does not export");
    }
    std::filesystem::remove(ctx.OutputPath);
    if (WithoutFileLine(first) != WithoutFileLine(second)) {
        std::fprintf(stderr, "\n*** first export:\n%s\n*** second export:\n%s\n", first.c_str(), second.c_str());
        Broken("the export of the export's database differs");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YesView view;
    RunContext ctx = PrepareRun(data, size, &view);
    ctx.OutputPath = ctx.ProgramDir + "out.pdb";
    std::filesystem::remove(ctx.OutputPath);
    RunConversion(ctx);
    CloseErrLog();
    bool finished = !ctx.FatalFlag && !ctx.CancelFlag;
    if (ctx.CancelFlag) Broken("canceled without a Cancel");
    bool haveDatabase = std::filesystem::exists(ctx.OutputPath);
    if (finished != haveDatabase) Broken(finished ? "finished without a database" : "failed with a database");
    if (finished) {
        PdbFile pdb = ReadPdb(ctx.OutputPath);
        std::string error = pdb.error;
        std::vector<size_t> sizes;
        for (int s = 0; s < 9 && error.empty(); ++s) sizes.push_back(SectionEntries(pdb, s, &error).size());
        if (!error.empty()) {
            std::fprintf(stderr, "\n*** database: %s\n", error.c_str());
            Broken("finished with a database that does not read back");
        }
        CheckSectionSizes(ctx, pdb, sizes);
    }
    for (int i = 0; i < TempFileCount; ++i)
        if (TempFileTable[i].Handle) Broken("temp file left open");
    GedcomInput.Close();
    CheckNoLeftovers(ctx, {"input.ged", "ErrLog.txt", "out.pdb"});
    CheckInputUnchanged(ctx, data, size);
    if (finished) CheckRoundTrip(ctx.OutputPath);
    std::filesystem::remove(ctx.OutputPath);
    return 0;
}
