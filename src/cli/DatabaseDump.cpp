/*
 * Prints a database as JSON, in order: the header, the app info, then every section's entries as
 * arrays of column strings. The file is first loaded and fully checked through
 * LoadCheckedDatabase. Stored text is converted from Windows-1252 to UTF-8 before JSON escaping.
 * Output builds up in one string that is written out past 1 MiB and at the end, and a write error
 * seen by ferror turns the result into 1.
 */
#include "cli/DatabaseDump.h"

#include <memory>
#include <string_view>

#include "pdb/DatabaseFile.h"

std::string JsonString(const std::string& text) {
    std::string out;
    // Two extra bytes for the quotes; escapes may still grow the string.
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string Text(const std::string& windows1252) { return JsonString(Windows1252ToUtf8(windows1252)); }

void Date(std::string& out, const char* key, uint32_t seconds) {
    out += "    \"" + std::string(key) + "\": " + std::to_string(seconds) + ",\n";
    // Each date is written twice: raw seconds under key, and the text from PalmDateText under key
    // plus "Iso". The trailing comma is always written, so a date is never an object's last
    // member.
    out += "    \"" + std::string(key) + "Iso\": " + JsonString(PalmDateText(seconds)) + ",\n";
}

void Number(std::string& out, const char* key, uint64_t value, bool last = false) {
    // last drops the comma for an object's final member, as recordCount and individualCount use
    // it.
    out += "    \"" + std::string(key) + "\": " + std::to_string(value) + (last ? "\n" : ",\n");
}

void String(std::string& out, const char* key, const std::string& value, bool last = false) {
    out += "    \"" + std::string(key) + "\": " + Text(value) + (last ? "\n" : ",\n");
}

}  // namespace

std::unique_ptr<DatabaseFile> LoadCheckedDatabase(const std::string& path, std::FILE* err) {
    try {
        // The file is read into memory once and every record is checked
        // there before the first byte is written: a damaged file, or one
        // that changes while the command runs, leaves nothing on out.
        auto file = DatabaseFile::Load(path);
        file->CheckAll();
        return file;
    } catch (const DatabaseError& e) {
        std::fprintf(err, "kinloom-cli: %s: %s\n", path.c_str(), e.what());
        return nullptr;
    }
}

int DumpDatabase(const std::string& path, std::FILE* out, std::FILE* err) {
    const std::unique_ptr<DatabaseFile> file = LoadCheckedDatabase(path, err);
    if (!file) return 1;

    const DatabaseHeader& h = file->Header();
    const DatabaseAppInfo& a = file->AppInfo();
    std::string s;
    s += "{\n  \"header\": {\n";
    String(s, "name", h.name);
    Number(s, "attributes", h.attributes);
    Number(s, "version", h.version);
    Date(s, "created", h.created);
    Date(s, "modified", h.modified);
    Date(s, "backedUp", h.backedUp);
    Number(s, "modificationNumber", h.modificationNumber);
    Number(s, "appInfoOffset", h.appInfoOffset);
    Number(s, "sortInfoOffset", h.sortInfoOffset);
    String(s, "type", h.type);
    String(s, "creator", h.creator);
    Number(s, "uniqueIdSeed", h.uniqueIdSeed);
    Number(s, "nextRecordList", h.nextRecordList);
    Number(s, "recordCount", h.recordCount, true);
    s += "  },\n  \"appInfo\": {\n";
    Number(s, "formatVersion", a.formatVersion);
    String(s, "headerDate", a.headerDate);
    String(s, "sourceName", a.sourceName);
    String(s, "conversionDate", a.conversionDate);
    Number(s, "individualCount", a.individualCount);
    s += "    \"sectionStart\": [";
    // The start values are comma-joined into one array line, with no comma before the first.
    for (int i = 0; i < DatabaseSectionCount; ++i) s += (i ? ", " : "") + std::to_string(a.sectionStart[size_t(i)]);
    s += "]\n  },\n  \"sections\": [\n";

    auto flush = [&] {
        // Writes and empties the buffer; the fwrite result is not checked here, and errors are
        // found through ferror at the end.
        if (!s.empty()) std::fwrite(s.data(), 1, s.size(), out);
        s.clear();
    };
    try {
        for (int section = 0; section < DatabaseSectionCount; ++section) {
            s += "    {\"name\": \"" + std::string(DatabaseSectionName(section)) + "\", \"entries\": [";
            const uint32_t count = file->EntryCount(section);
            for (uint32_t n = 0; n < count; ++n) {
                const DatabaseEntry e = file->Entry(section, n);
                // Entries after the first are preceded by a comma, and each starts on its own
                // indented line.
                s += n ? ",\n      [" : "\n      [";
                const int last = e.LastColumn();
                // Columns are numbered from 1, so an entry with LastColumn 0 prints as [].
                for (int k = 1; k <= last; ++k) {
                    if (k > 1) s += ", ";
                    s += Text(e.Column(k));
                }
                s += "]";
                if (s.size() > (1u << 20)) flush();
            }
            // An empty section closes on the same line as "entries": [, a filled one on a new
            // line.
            s += count ? "\n    ]}" : "]}";
            s += section + 1 < DatabaseSectionCount ? ",\n" : "\n";
        }
    } catch (const DatabaseError& e) {
        // Every record was checked in memory above, so this is not reached.
        std::fprintf(err, "kinloom-cli: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    s += "  ]\n}\n";
    flush();
    std::fflush(out);
    // ferror after the final flush reports a failure of any earlier write, not only the last.
    if (std::ferror(out)) {
        std::fprintf(err, "kinloom-cli: cannot write the dump\n");
        return 1;
    }
    return 0;
}
