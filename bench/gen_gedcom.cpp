// gen_gedcom: writes a deterministic, realistic GEDCOM 5.5 file.
//
//   gen_gedcom --people N --output FILE [--seed S] [--charset ANSEL|UTF-8|ASCII] [--crlf]
//   gen_gedcom N FILE [SEED [CHARSET]]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GedcomGenerator.h"

namespace {

// Usage text goes to standard error, so it never mixes with GEDCOM written to standard output when
// FILE is '-'.
void Usage()
{
    std::fprintf(stderr,
                 "usage: gen_gedcom --people N --output FILE [--seed S] [--charset ANSEL|UTF-8|ASCII] [--crlf]\n"
                 "       gen_gedcom N FILE [SEED [CHARSET]]\n"
                 "FILE '-' writes to standard output.\n");
}

// Accepts only a whole base-10 number from 0 to max with nothing after it. Null (a missing
// argument), empty text and a leading '-' fail; strtoull would otherwise turn "-1" into a huge
// value. For example, "12x" fails on the trailing 'x', and "20000000" fails against the people
// limit of 10000000.
bool ParseNumber(const char* text, uint64_t max, uint64_t* out)
{
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    // strtoull sets errno only on overflow and never clears it, so it is reset first to leave
    // ERANGE as the only failure seen.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max) return false;
    *out = v;
    return true;
}

}    // namespace

int main(int argc, char** argv)
{
    GeneratorOptions options;
    std::string output;
    bool havePeople = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // next is null when the option comes last; each value-taking branch rejects that, and on
        // success it steps i past the value it used.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t n = 0;
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--people" || arg == "-n") {
            if (!ParseNumber(next, 10000000, &n) || n < 2) {
                std::fprintf(stderr, "gen_gedcom: --people needs a number from 2 to 10000000\n");
                return 2;
            }
            options.people = static_cast<uint32_t>(n);
            havePeople = true;
            ++i;
        } else if (arg == "--output" || arg == "-o") {
            if (!next) {
                Usage();
                return 2;
            }
            output = next;
            ++i;
        } else if (arg == "--seed" || arg == "-s") {
            if (!ParseNumber(next, UINT64_MAX, &n)) {
                std::fprintf(stderr, "gen_gedcom: --seed needs a non-negative number\n");
                return 2;
            }
            options.seed = n;
            ++i;
        } else if (arg == "--charset" || arg == "-c") {
            if (!next || !ParseCharset(next, &options.charset)) {
                std::fprintf(stderr, "gen_gedcom: --charset is ANSEL, UTF-8 or ASCII\n");
                return 2;
            }
            ++i;
        } else if (arg == "--crlf") {
            options.crLf = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "gen_gedcom: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        } else {
            bool ok = true;
            // Positional arguments fill people count, FILE, SEED and CHARSET in that order; a
            // fifth fails. Flags and positions can be mixed, and a later value overrides an
            // earlier one.
            switch (positional++) {
            case 0: ok = ParseNumber(arg.c_str(), 10000000, &n) && n >= 2; options.people = static_cast<uint32_t>(n); havePeople = ok; break;
            case 1: output = arg; break;
            case 2: ok = ParseNumber(arg.c_str(), UINT64_MAX, &n); options.seed = n; break;
            case 3: ok = ParseCharset(arg, &options.charset); break;
            default: ok = false;
            }
            if (!ok) {
                std::fprintf(stderr, "gen_gedcom: bad argument '%s'\n", arg.c_str());
                Usage();
                return 2;
            }
        }
    }
    if (!havePeople || output.empty()) {
        Usage();
        return 2;
    }

    // Binary mode keeps the generator's line endings byte for byte, whether LF or CR LF.
    std::FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "gen_gedcom: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    GeneratorStats stats;
    bool ok = GenerateGedcom(options, out, &stats);
    // Buffered write errors may first surface when the stream is closed or flushed, so that result
    // is combined with the generator's own.
    if (out != stdout) ok = std::fclose(out) == 0 && ok;
    else ok = std::fflush(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "gen_gedcom: writing %s failed\n", output.c_str());
        return 1;
    }
    // The summary also goes to standard error, keeping standard output pure GEDCOM.
    std::fprintf(stderr,
                 "gen_gedcom: %u individuals, %u families, %u notes, %u sources, %u repositories; "
                 "%llu lines, %llu bytes (%s, seed %llu)\n",
                 stats.individuals, stats.families, stats.notes, stats.sources, stats.repositories,
                 static_cast<unsigned long long>(stats.lines), static_cast<unsigned long long>(stats.bytes),
                 CharsetName(options.charset), static_cast<unsigned long long>(options.seed));
    return 0;
}
