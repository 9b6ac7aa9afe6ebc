#pragma once
// Writing small zip archives for the GEDZIP tests.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

struct ZipEntry {
    std::string name;
    std::string content;
    int32_t method = ZIP_CM_DEFLATE;
};

// Writes the entries into a new archive at path; false when libzip refuses.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const ZipEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), e.method, 0);
    }
    return zip_close(zip) == 0;
}
