#pragma once
// Cross-reference ids as the intermediate files hold them.
//
// One rule turns a record line's id and every pointer value into an id
// (IdText): the bytes as read, in whatever character set, without the '@'
// signs; so a pointer links to a record only when it spells that record's id.
//
// The intermediate files and the passes keep an id in at most IdWidth characters,
// and their columns are separated by tabs. Two kinds of ids cannot be written
// as they are, and get a form of their own, used at the record and at every
// pointer to it:
// - an id too long for the columns: its first 8 characters, '~', and 12
//   hexadecimal digits of a 64-bit FNV-1a hash of the whole id (21
//   characters). The hash is fixed, never seeded per run: the ids reach the
//   database, and the same file must give the same database every time.
// - an id holding control characters (a tab would add a column): the id with
//   each control character made a blank, as long as no other id of the file
//   reads that way and the blanks stand inside it; otherwise a hashed form
//   like a long id's, its control characters blanked in the first 8.
//
// No form equals another, nor an id of the file that is written as it is:
// the forms are given in sorted order, and a form already taken (by an
// earlier one, or by an id met in the file) is drawn again from the hash of
// the id and a counter. Sorted containers only: the ids come from the input,
// and a hash table keyed on them could be flooded.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "run/FileLayouts.h"

class IdFormTable {
public:
    static constexpr size_t ShortChars = size_t(IdWidth);
    static constexpr size_t PrefixChars = 8;

    // The id a record line's id or a pointer value spells: blanks and tabs
    // after it go, then every leading '@', then every trailing '@' or blank.
    static std::string_view IdText(std::string_view text);
    // Whether an id (as IdText gives it) needs a form of its own.
    static bool NeedsForm(std::string_view id);
    static bool HasControlCharacter(std::string_view id);

    // An id met in the file, as IdText gives it: an id that needs a form will
    // get one; an id that a form could spell is kept out of the forms.
    void Add(std::string_view id);
    // Gives every id added so far its form.
    void Assign();

    struct Form {
        std::string text;        // "" until assigned
        bool reported = false;   // for the caller: whether it has told of the id
    };
    // The form of an id that needs one; an id not added before gets its form now.
    Form& FormOf(std::string_view id);
    // The form of a long id (for the callers that know it is long).
    const std::string& ShortFormOf(std::string_view id) { return FormOf(id).text; }
    // A new id that no id of the file spells and no form takes: "~1", "~2"
    // and so on, for records that come without one.
    std::string NewId();

    // The hashed form drawn for an id at the given attempt (0 first).
    static std::string Candidate(std::string_view id, unsigned attempt);

private:
    Form& Give(const std::string& id);

    std::map<std::string, Form, std::less<>> forms_;   // id -> its form
    std::set<std::string, std::less<>> taken_;         // ids a form could spell, forms given
    unsigned nextNewId_ = 1;
};
