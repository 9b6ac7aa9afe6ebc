#pragma once
// The combined stream as text: the general line and the sections, each part
// closed by a line "<<ENDOFDATABASE>>". CombinedText collects what
// DBCombFiles sends in that form (CombinedLines keeps each line as it was
// sent); SendCombined sends such a text to a sink
// line by line, as DBCombFiles would, and PackCombined packs it with
// MakePDB.

#include <optional>
#include <string>
#include <vector>

#include "pdb/MakePDB.h"
#include "run/CombinedLineSink.h"
#include "run/FileLayouts.h"

// Each line as it was sent (the cut shows), each part's end as "<end>".
struct CombinedLines : CombinedLineSink {
    std::vector<std::string> lines;
    bool Line(const char* text, size_t length) override {
        lines.emplace_back(text, length);
        return true;
    }
    bool EndPart() override {
        lines.push_back("<end>");
        return true;
    }
};

struct CombinedText : CombinedLineSink {
    std::string text;
    bool Line(const char* line, size_t length) override {
        text.append(line, length);
        return true;
    }
    bool EndPart() override {
        text += EndOfPartMarker;
        text += '\n';
        return true;
    }
};

// Sends the lines of combined (cut as CombinedLineEnd cuts them; a marker
// line ends a part) to sink; only the part `onlyPart` when it is given. What
// follows the tenth marker is not sent.
inline void SendCombined(const std::string& combined, CombinedLineSink& sink, int onlyPart = -1) {
    const std::string marker = std::string(EndOfPartMarker) + "\n";
    int part = 0;
    for (size_t at = 0; at < combined.size() && part < 10;) {
        size_t take = CombinedLineEnd(combined.data() + at, combined.size() - at);
        if (take == 0) take = combined.size() - at;
        const bool isMarker = combined.compare(at, take, marker) == 0;
        if (onlyPart < 0 || onlyPart == part) {
            if (isMarker) {
                sink.EndPart();
            } else {
                sink.Line(combined.data() + at, take);
            }
        }
        if (isMarker) ++part;
        at += take;
    }
}

// The records combined makes: 40 entries to a record in sections 0 to 7,
// the notes measured.
inline uint32_t CombinedRecordCount(const std::string& combined) {
    struct Counter : CombinedLineSink {
        uint32_t lines = 0;
        uint64_t records = 0;
        bool Line(const char*, size_t) override {
            ++lines;
            return true;
        }
        bool EndPart() override {
            records += (lines + 39) / 40;
            lines = 0;
            return true;
        }
    } sections;
    for (int part = 1; part < 9; ++part) SendCombined(combined, sections, part);
    NotesRecordCounter notes;
    SendCombined(combined, notes, 9);
    return uint32_t(sections.records + notes.Records());
}

// Packs combined with writer (started with `counted` records, by default
// the number it makes) and finishes it.
inline bool PackCombined(MakePDB& writer, const std::string& combined, std::optional<uint32_t> counted = {}) {
    writer.Start(counted ? *counted : CombinedRecordCount(combined));
    struct Stopping : CombinedLineSink {
        MakePDB& writer;
        bool stopped = false;
        int parts = 0;
        explicit Stopping(MakePDB& w) : writer(w) {}
        bool Line(const char* text, size_t length) override {
            if (!stopped) stopped = !writer.Line(text, length);
            return !stopped;
        }
        bool EndPart() override {
            if (!stopped) stopped = !writer.EndPart();
            ++parts;
            return !stopped;
        }
    } sink(writer);
    SendCombined(combined, sink);
    // A stream of fewer parts is one the combining pass failed on.
    if (sink.stopped || sink.parts < 10) return false;
    return writer.Finish();
}
