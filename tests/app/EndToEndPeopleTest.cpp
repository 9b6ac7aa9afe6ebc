// The sample's individuals in the database: one main line each, their
// alternate names, surnames and sex, and the families they name.

#include <gtest/gtest.h>

#include "app/EndToEndSupport.h"

using namespace end_to_end;

namespace {

// MatchIndividuals reports any main line with an unknown or repeated xref, and mainOf holds one
// key per xref, so equal sizes mean each INDI record has exactly one main line.
TEST_F(EndToEnd, EveryIndividualHasOneMainLine) {
    ExpectNoProblems(s.individualProblems);
    EXPECT_EQ(s.mainOf.size(), s.g.individuals.size());
}

// Main and alternate lines point at each other; surnames and sex as given.
TEST_F(EndToEnd, AlternateNamesSurnamesAndSex) {
    const auto& people = s.people();
    Problems bad;
    // For each entry of the people section, the number of main lines that list it as an alternate;
    // the final loop requires exactly one for every alternate line.
    std::vector<int> altOwners(people.size(), 0);
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        const PdbEntry& e = people[i];
        // At most 20 names are expected on the database side: a record with 25 NAME or non-pointer
        // ALIA values expects its main line plus 19 alternates.
        size_t stored = std::min<size_t>(p.names.size(), 20);
        auto alts = Refs(Col(e, IndiColumn::AltNames));
        // A record without names still has its main line, so the expected count is at least one: 0
        // names gives 0 alternates, 3 names give 2.
        if (alts.size() + 1 != std::max<size_t>(stored, 1)) bad(xref + ": wrong number of alternate names");
        for (size_t k = 0; k < alts.size(); ++k) {
            auto [letter, j] = alts[k];
            // Each reference must be an 'A' followed by the index of a line marked "A" whose XRef
            // column holds this main line's number, so the two lines point at each other.
            if (letter != 'A' || j >= people.size() || Col(people[j], IndiColumn::AltNames) != "A" ||
                Col(people[j], IndiColumn::XRef) != std::to_string(i)) {
                bad(xref + ": alternate name reference " + Col(e, IndiColumn::AltNames) + " broken");
                continue;
            }
            ++altOwners[j];
            // The k-th alternate pairs with the (k+1)-th name, because names[0] belongs to the
            // main line.
            std::string given = p.names[k + 1];
            size_t slash = given.find('/');
            if (slash != std::string::npos) {
                // The surname is the text between the first two slashes with trailing spaces
                // trimmed: "John /Smith /" gives "Smith"; with no closing slash, the rest of the
                // name is taken.
                std::string surname = given.substr(slash + 1, given.find('/', slash + 1) - slash - 1);
                while (!surname.empty() && surname.back() == ' ') surname.pop_back();
                // Surnames with bytes outside ASCII are skipped because the GEDCOM file and the
                // database encode them differently.
                if (!surname.empty() && IsAscii(surname) && Col(people[j], IndiColumn::Surname) != surname)
                    bad(xref + ": alternate surname " + Col(people[j], IndiColumn::Surname) + " instead of " + surname);
            }
        }
        if (!p.names.empty()) {
            const std::string& name = p.names[0];
            size_t slash = name.find('/');
            if (slash != std::string::npos) {
                std::string surname = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
                while (!surname.empty() && surname.back() == ' ') surname.pop_back();
                if (!surname.empty() && IsAscii(surname) && Col(e, IndiColumn::Surname) != surname)
                    bad(xref + ": surname " + Col(e, IndiColumn::Surname) + " instead of " + surname);
            }
        }
        // p.sex is the first letter of the SEX value, or empty when the record has none.
        if (Col(e, IndiColumn::Sex) != p.sex) bad(xref + ": sex " + Col(e, IndiColumn::Sex) + " instead of " + p.sex);
    }
    // An alternate line listed by no main line is orphaned; one listed by two is shared. Both are
    // reported.
    for (uint32_t j = 0; j < people.size(); ++j)
        if (Col(people[j], IndiColumn::AltNames) == "A" && altOwners[j] != 1)
            bad("alternate line " + std::to_string(j) + " listed by " + std::to_string(altOwners[j]) + " main lines");
    ExpectNoProblems(bad);
}

// Individuals' families: spouse families, parent family, has-children mark.
TEST_F(EndToEnd, IndividualsNameTheirFamilies) {
    Problems bad;
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        const PdbEntry& e = s.people()[i];
        std::vector<std::string> spouse;
        // The column is a run of '@'-prefixed family numbers, e.g. "@3@7" for families 3 and 7; a
        // number out of range comes back as "?" and spoils the comparison below.
        for (auto [letter, n] : Refs(Col(e, IndiColumn::SpouseFamilies))) {
            if (letter != '@') bad(xref + ": spouse family list " + Col(e, IndiColumn::SpouseFamilies));
            spouse.push_back(s.FamilyXref(n, xref + " spouse family", bad));
        }
        // Both lists are sorted before comparing, so their order does not matter but a repeated
        // family does.
        std::vector<std::string> expected = p.fams;
        std::sort(spouse.begin(), spouse.end());
        std::sort(expected.begin(), expected.end());
        if (spouse != expected)
            bad(xref + ": spouse families " + Col(e, IndiColumn::SpouseFamilies) + " do not match FAMS");
        for (const std::string& fx : spouse) {
            // "?" was already reported by FamilyXref and has no GEDCOM family to look up.
            if (fx == "?") continue;
            const GedFamily& fam = s.g.families.at(fx);
            if (fam.husband != xref && fam.wife != xref) bad(xref + ": not a spouse in " + fx);
        }
        // The parent family is a plain number and only has to be one of the record's FAMC, so a
        // child of several families may name any one of them.
        if (!Col(e, IndiColumn::ParentFamily).empty()) {
            uint32_t n;
            if (!ToNumber(Col(e, IndiColumn::ParentFamily), n)) {
                bad(xref + ": parent family " + Col(e, IndiColumn::ParentFamily));
            } else {
                std::string fx = s.FamilyXref(n, xref + " parent family", bad);
                if (std::find(p.famc.begin(), p.famc.end(), fx) == p.famc.end())
                    bad(xref + ": parent family " + fx + " is not one of its FAMC");
            }
        } else if (!p.famc.empty()) {
            bad(xref + ": no parent family although it has FAMC");
        }
        bool hasChildren = false;
        // The mark is "1" when any FAMS family has at least one FAMC individual, and empty
        // otherwise.
        for (const std::string& fx : p.fams) hasChildren |= s.g.childrenOf.count(fx) > 0;
        if (Col(e, IndiColumn::HasChildren) != (hasChildren ? "1" : ""))
            bad(xref + ": has-children mark '" + Col(e, IndiColumn::HasChildren) + "'");
    }
    ExpectNoProblems(bad);
}

}  // namespace
