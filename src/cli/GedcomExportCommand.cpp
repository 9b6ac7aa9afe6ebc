/*
 * Writes a checked database as GEDCOM text in the given version, to out when outputPath is empty,
 * else to outputPath. The file goes to outputPath plus ".part" and is renamed over outputPath only
 * when fully written and closed; on any failure the part file is deleted. References the exporter
 * left out are listed on err after a successful write, and the result is still 0.
 */
#include "cli/GedcomExportCommand.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/DatabaseDump.h"
#include "pdb/DatabaseFile.h"
#include "pdb/GedcomExport.h"

int ExportGedcomFile(const std::string& path, const std::string& outputPath, const std::string& version,
                     std::FILE* out, std::FILE* err) {
    // Read whole and checked before anything is written.
    const std::unique_ptr<DatabaseFile> file = LoadCheckedDatabase(path, err);
    if (!file) return 1;

    // A file is written under a temporary name and renamed when complete.
    const std::string partial = outputPath.empty() ? std::string() : outputPath + ".part";
    std::FILE* target = out;
    if (!outputPath.empty()) {
        target = std::fopen(partial.c_str(), "wb");
        if (!target) {
            std::fprintf(err, "kinloom-cli: cannot write %s: %s\n", outputPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    GedcomExportSummary summary;
    try {
        summary = ExportGedcom(*file, version,
                               [&](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), target); });
    } catch (const DatabaseError& e) {
        // Every record was checked in memory above, so this is not reached.
        std::fprintf(err, "kinloom-cli: %s: %s\n", path.c_str(), e.what());
        if (target != out) {
            std::fclose(target);
            std::remove(partial.c_str());
        }
        return 1;
    }
    std::fflush(target);
    bool failed = std::ferror(target) != 0;
    if (target != out) {
        // fclose can fail while writing its buffered data, so its result counts as a write failure
        // too.
        failed = std::fclose(target) != 0 || failed;
        std::error_code ec;
        // Any earlier file at outputPath is replaced only by a complete one; a failed rename
        // removes the part file and leaves that file as it was.
        if (!failed) std::filesystem::rename(partial, outputPath, ec);
        if (failed || ec) {
            std::remove(partial.c_str());
            failed = true;
        }
    }
    if (failed) {
        std::fprintf(err, "kinloom-cli: cannot write the GEDCOM file %s\n",
                     outputPath.empty() ? "to standard output" : outputPath.c_str());
        return 1;
    }
    // Reported only once the output is written; these are warnings, not failures.
    for (const std::string& what : summary.leftOut)
        std::fprintf(err, "kinloom-cli: left out a reference that points nowhere: %s\n", what.c_str());
    return 0;
}
