#pragma once
// Databases that no conversion writes, made to cost a reader as much as
// possible: notes whose ids all share one string hash, and references that
// repeat one event and one citation thousands of times. The tests count the
// reader's work on them, the database reader's fuzzing starts from small
// ones, and the viewer's worst-case benchmark times the full-size ones.
//
// The bytes are packed here directly (header, record list, application info
// block and records, as the writer lays them out), so the benchmark needs
// neither a run nor the test framework.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace flood {

// Sixteen-byte ids whose std::hash<std::string> is the same for all of
// them, under the standard library's hash of strings (Murmur-style, 64-bit
// words, a fixed seed). The second word of each id undoes what the first
// did to the hash; no id holds a zero byte, a tab, a line feed or a carriage
// return.
inline std::vector<std::string> CollidingIds(size_t count) {
    constexpr uint64_t Mul = (uint64_t(0xc6a4a793) << 32) + 0x5bd1e995;
    constexpr uint64_t Seed = 0xc70f6907;
    uint64_t inverse = Mul;   // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - Mul * inverse;
    auto mix = [&](uint64_t word) {
        uint64_t v = word * Mul;
        v ^= v >> 47;
        return v * Mul;
    };
    auto unmix = [&](uint64_t value) {
        uint64_t v = value * inverse;
        v ^= v >> 47;   // a shift of 47 undoes itself
        return v * inverse;
    };
    auto fits = [](uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = uint8_t(word >> (8 * i));
            if (b == 0 || b == '\t' || b == '\n' || b == '\r') return false;
        }
        return true;
    };
    const uint64_t start = Seed ^ (16 * Mul);
    // The state after both words that every id reaches: that of "floodid:00000000".
    uint64_t first = 0, second = 0;
    std::memcpy(&first, "floodid:", 8);
    std::memcpy(&second, "00000000", 8);
    const uint64_t target = ((start ^ mix(first)) * Mul) ^ mix(second);
    std::vector<std::string> ids;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    while (ids.size() < count) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t a = state | 0x8080808080808080ull;   // no zero, tab or line end
        const uint64_t b = unmix(((start ^ mix(a)) * Mul) ^ target);
        if (!fits(b)) continue;
        std::string id(16, '\0');
        std::memcpy(id.data(), &a, 8);
        std::memcpy(id.data() + 8, &b, 8);
        ids.push_back(id);
    }
    return ids;
}

// A letter and a number: "N12", "E7".
inline std::string Ref(char letter, size_t number) {
    std::string s(1, letter);
    s += std::to_string(number);
    return s;
}

// "N1", "N2", ...: ids as a conversion writes them.
inline std::vector<std::string> OrdinaryIds(size_t count) {
    std::vector<std::string> ids;
    for (size_t i = 1; i <= count; ++i) ids.push_back(Ref('N', i));
    return ids;
}

// A small family (individuals in index order: 0 Doe Jane, 1 Smith John,
// 2 Smith Mary, 3 Smythe Johnny, John's alternate name), as the sections of
// a database, one list of lines per section.
inline std::vector<std::vector<std::string>> Family() {
    return {
        {"Doe\tJane\t1852/1930\tF\t\tI2\t\t@0\t\tB2D3\t\t\t\t\t1",
         "Smith\tJohn\t1850/1920\tM\tA3\tI1\t\t@0\t\tB0D1\tE6\tN1\tS0\t\t1", "Smith\tMary\t1880/\tF\t\tI3\t\t\t0\tB4",
         "Smythe\tJohnny\t1850/1920\t\tA\t1"},
        {"1\t\t12 MAR 1850\tLeeds", "4\t\t1920\tYork\t\t\t\tPneumonia", "1\t\t1852\tHull", "4\t\t1930\tHull",
         "1\t\t1880\tLeeds", "8\t\t1878\tLeeds", "25\tWeaver\t1875\tLeeds\t\t\t\t\t\t\t\t\t\tS0"},
        {"0\t\tp. 12"},
        {"0\t\t929.1\tBook"},
        {"1\t0\t\tE5\t\t\t\t0\t1"},
        {"2"},
        {"0\t\t\t\t\t\tA. Author\tParish Register of Leeds"},
        {"\tCity Archive\t1 Main St"},
        {"N1\tA note about John."},
    };
}

// The family with a note for each id; John's name note, the citation's
// note and the event's note name the last three ids.
inline std::vector<std::vector<std::string>> NoteFlood(const std::vector<std::string>& ids) {
    auto sections = Family();
    sections[8].clear();
    for (size_t i = 0; i < ids.size(); ++i) sections[8].push_back(ids[i] + "\t" + std::to_string(i));
    const size_t n = ids.size();
    if (n >= 3) {
        sections[0][1] = "Smith\tJohn\t1850/1920\tM\tA3\tI1\t\t@0\t\tB0D1\tE6\t" + ids[n - 1] + "\tS0\t\t1";
        sections[2][0] = "0\t" + ids[n - 2] + "\tp. 12";
        sections[1][6] = "25\tWeaver\t1875\tLeeds\t\t\t\t\t\t\t\t\t" + ids[n - 3] + "\tS0";
    }
    return sections;
}

// The family where John's events name event 6 `times` times over and event
// 6 names citation 0 as often; his alternate names, his spouse families
// and his name's citations repeat `otherTimes` times (an entry must fit
// its record, so not all of them can repeat 32,000 times at once).
inline std::vector<std::vector<std::string>> MultipliedReferences(size_t times, size_t otherTimes = 1) {
    auto repeat = [](const char* ref, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += ref;
        return s;
    };
    auto sections = Family();
    sections[0][1] = "Smith\tJohn\t1850/1920\tM\t" + repeat("A3", otherTimes) + "\tI1\t\t" + repeat("@0", otherTimes) +
                     "\t\tB0D1\t" + repeat("E6", times) + "\tN1\t" + repeat("S0", otherTimes) + "\t\t1";
    sections[1][6] = "25\tWeaver\t1875\tLeeds\t\t\t\t\t\t\t\t\t\t" + repeat("S0", times);
    return sections;
}

// The family where John's events are `events` distinct events, each citing
// the same `citations` distinct citations: every reference once, and still
// events times citations items for one page.
inline std::vector<std::vector<std::string>> CrossReferences(size_t events, size_t citations) {
    auto sections = Family();
    std::string cited, listed;
    for (size_t c = 0; c < citations; ++c) cited += Ref('S', c);
    for (size_t c = 1; c < citations; ++c) sections[2].push_back("0\t\tp. " + std::to_string(c));
    for (size_t e = 0; e < events; ++e) {
        listed += Ref('E', 7 + e);
        sections[1].push_back("25\tTrade " + std::to_string(e) + "\t\t\t\t\t\t\t\t\t\t\t\t" + cited);
    }
    sections[0][1] = "Smith\tJohn\t1850/1920\tM\tA3\tI1\t\t@0\t\tB0D1\t" + listed + "\tN1\tS0\t\t1";
    return sections;
}

// The bytes of a database holding these sections (each line's tab-separated
// columns, at most 16), written as the database writer lays them out.
inline std::string Pack(const std::vector<std::vector<std::string>>& sections, const std::string& name = "Flood") {
    auto entry = [](const std::string& line) {
        std::string body;
        uint16_t mask = 0;
        size_t from = 0;
        for (int k = 0; k < 16 && from <= line.size(); ++k) {
            size_t tab = line.find('\t', from);
            if (tab == std::string::npos) tab = line.size();
            if (tab > from) {
                mask = uint16_t(mask | (1u << k));
                body.append(line, from, tab - from);
                body += '\0';
            }
            from = tab + 1;
        }
        if ((4 + body.size()) % 2) body += 'U';
        const size_t length = 4 + body.size();
        std::string e;
        e += char(length >> 8);
        e += char(length & 0xFF);
        e += char(mask >> 8);
        e += char(mask & 0xFF);
        return e + body;
    };
    std::vector<std::string> records;
    uint16_t sectionStart[9] = {};
    for (size_t s = 0; s < 9; ++s) {
        sectionStart[s] = uint16_t(records.size());
        const std::vector<std::string> none;
        const std::vector<std::string>& lines = s < sections.size() ? sections[s] : none;
        std::string record;
        size_t entries = 0;
        for (const std::string& line : lines) {
            const std::string e = entry(line);
            const bool full = s == 8 ? record.size() + e.size() > 65000 : entries == 40;
            if (full && entries) {
                records.push_back(record);
                record.clear();
                entries = 0;
            }
            record += e;
            ++entries;
        }
        if (entries) records.push_back(record);
    }
    std::string out;
    auto put = [&](uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
    };
    auto text = [&](const std::string& t, size_t width) {
        std::string field = t.substr(0, width - 1);
        field.resize(width, '\0');
        out += field;
    };
    const size_t n = records.size();
    text(name + "-Lore", 32);
    put(0, 2);
    put(0, 2);
    put(3880000000u, 4);
    put(3880000000u, 4);
    put(0, 4);
    put(0, 4);
    put(8 * n + 80, 4);
    put(0, 4);
    out += "kinlLore";
    put(0, 4);
    put(0, 4);
    put(n, 2);
    uint64_t offset = 8 * n + 158;
    for (size_t i = 0; i < n; ++i) {
        put(offset, 4);
        put(0, 1);
        put(1000 + i, 3);
        offset += records[i].size();
    }
    put(0, 2);
    put(5, 2);
    text("1 JAN 2000", 15);
    text("flood.ged", 26);
    text("17 DEC 2026", 15);
    put(sections.empty() ? 0 : sections[0].size(), 2);
    for (uint16_t start : sectionStart) put(start, 2);
    for (const std::string& r : records) out += r;
    return out;
}

}  // namespace flood
