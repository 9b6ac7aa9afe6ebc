#pragma once
// GEDZIP input: a .gdz file is a zip archive that holds the GEDCOM file as
// "gedcom.ged" at its root, with the media files beside it. The Start command
// unpacks gedcom.ged into a scratch file of the run in ProgramDir (entry
// TmpUnpacked of the temp-file table) and reads that file as the GEDCOM
// input; the archive's own name stays the run's GEDCOM file name.

#include <cstdint>
#include <string>

#include "run/RunContext.h"

struct GedzipLimits {
    uint64_t maxBytes = uint64_t(2) << 30;   // 2 GB unpacked
    uint64_t maxRatio = 1000;                // bytes unpacked per byte of the archive
};

enum class GedzipResult {
    Unpacked,
    CannotOpen,
    Damaged,
    NoGedcom,
    TooLarge,
    UnsafeName,
    CreateFailed,
    WriteFailed,
    DuplicateGedcom,     // gedcom.ged more than once: zip tools disagree on which one counts
    Encrypted,           // gedcom.ged needs a password
    UnsupportedMethod,   // gedcom.ged is compressed with a method libzip lacks
};

// Whether the path names a GEDZIP archive: it ends in ".gdz", in any case.
bool IsGedzipPath(const std::string& path);

// Unpacks gedcom.ged of the archive into target, a new scratch file of the
// run (CreateScratchFile: never written through a link, this user's only). The archive is refused as a whole when
// an entry name is absolute or climbs out with "..", and when it holds
// gedcom.ged more than once. The bytes written are
// counted as they are written: past limits.maxBytes, or past maxRatio times
// the archive's size on disk, the unpacking stops. On any failure target is
// removed. badName receives the offending entry name for UnsafeName.
GedzipResult UnpackGedzip(const std::string& archive, const std::string& target, const GedzipLimits& limits,
                          std::string& badName);

// The Start command's step before the line count: for a GEDZIP archive,
// unpacks it into the run's scratch file and sets inputPath to that file;
// for any other file inputPath is GedcomPath. A failure is shown and logged
// with a message that names the archive, and gives false.
bool PrepareGedcomInput(RunContext& ctx, std::string& inputPath, const GedzipLimits& limits = {});

// Removes the run's unpacked GEDCOM file, if there is one; called after
// every run, finished, canceled or failed.
void RemoveUnpackedGedcom(const RunContext& ctx);
