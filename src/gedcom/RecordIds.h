#pragma once
// Short forms of cross-reference ids too long for the id columns.
//
// The intermediate files and the passes keep an id in at most 21 characters.
// A longer id is written everywhere (at its record and at every pointer to
// it) as one short form of exactly 21 characters: its first 8 characters,
// '~', and 12 hexadecimal digits of a 64-bit FNV-1a hash of the whole id. The
// hash is fixed, never seeded per run: the ids reach the database, and the
// same file must give the same database every time.
//
// Two short forms never coincide, and no short form equals an id of the file
// that fits as it is: the long ids get their forms in sorted order, and a
// form already taken (by an earlier long id, or by an id of 21 characters
// met in the file) is drawn again from the hash of the id and a counter.
// Sorted containers only: the ids come from the input, and a hash table keyed
// on them could be flooded.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

class LongIdTable {
public:
    static constexpr size_t ShortChars = 21;
    static constexpr size_t PrefixChars = 8;

    // An id met in the file, as it is written (without '@' signs): a long id
    // will get a short form; an id of exactly ShortChars characters is kept
    // out of the forms. Shorter ids never clash and are not kept.
    void Add(std::string_view id);
    // Gives every long id added so far its short form.
    void Assign();
    // The short form of a long id; an id not added before gets its form now.
    const std::string& ShortFormOf(std::string_view id);

    // The form drawn for an id at the given attempt (0 first).
    static std::string Candidate(std::string_view id, unsigned attempt);
    size_t LongIdCount() const { return forms_.size(); }

private:
    const std::string& Give(const std::string& id);

    std::map<std::string, std::string, std::less<>> forms_;   // long id -> short form ("" until assigned)
    std::set<std::string, std::less<>> taken_;                // fitting ids of ShortChars, forms given
};
