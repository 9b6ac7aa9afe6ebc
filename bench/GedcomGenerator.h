#pragma once
// A deterministic generator of realistic GEDCOM 5.5 files of any size, for
// benchmarks, demos and end-to-end tests. The same options always give the
// same bytes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum class GedcomCharset { Ansel, Utf8, Ascii };

struct GeneratorOptions {
    uint32_t people = 1000;            // individuals written (at least 2)
    uint64_t seed = 1;
    GedcomCharset charset = GedcomCharset::Ansel;
    bool crLf = false;                 // end lines with CR LF instead of LF
};

struct GeneratorStats {
    uint64_t lines = 0;
    uint64_t bytes = 0;
    uint32_t individuals = 0;
    uint32_t families = 0;
    uint32_t sources = 0;
    uint32_t repositories = 0;
    uint32_t notes = 0;
};

// Writes one GEDCOM file to `out`. Returns false when a write failed.
bool GenerateGedcom(const GeneratorOptions& options, std::FILE* out, GeneratorStats* stats);

// Converts UTF-8 text (as held in the generator's word tables) to the bytes
// of the given character set: ANSEL spacing letters and combining diacritics
// before their base letter, UTF-8 unchanged, or plain ASCII letters.
// Characters that the set cannot express become '?'.
std::string EncodeText(std::string_view utf8, GedcomCharset charset);

// "ANSEL", "UTF-8" or "ASCII" (case-insensitive, "UTF8" too); false otherwise.
bool ParseCharset(std::string_view text, GedcomCharset* charset);
const char* CharsetName(GedcomCharset charset);
