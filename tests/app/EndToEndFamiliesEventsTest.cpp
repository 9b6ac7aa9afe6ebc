// The sample's families and events in the database: spouses and children
// as given, and every event with one owner, of the right kind and date.

#include <gtest/gtest.h>

#include "app/EndToEndSupport.h"

using namespace end_to_end;

namespace {

// Every family entry is a GEDCOM family with the same spouses and children,
// and every child entry is in exactly one family's child run.
TEST_F(EndToEnd, FamiliesMatchTheirSpousesAndChildren) {
    // Starts from the problems already gathered while matching the families, and adds those of the
    // child runs.
    Problems bad = s.familyProblems;
    EXPECT_EQ(s.familiesSeen.size(), s.g.families.size());
    // childRunOwners counts how many child runs list each child entry, so both 0 (orphaned) and 2
    // or more (shared) are reported.
    for (size_t c = 0; c < s.children().size(); ++c)
        if (s.childRunOwners[c] != 1)
            bad("child entry " + std::to_string(c) + " is in " + std::to_string(s.childRunOwners[c]) + " child runs");
    ExpectNoProblems(bad);
}

// Every event belongs to exactly one owner; birth, death and marriage
// references point at events of the right kind and date.
TEST_F(EndToEnd, EventsBelongToOneOwnerOfTheRightKindAndDate) {
    const auto& people = s.people();
    const auto& events = s.events();
    const auto& families = s.families();
    Problems bad;
    // Holds the xref of the owner that claimed each event; an empty string means no owner has
    // claimed it yet.
    std::vector<std::string> eventOwner(events.size());
    // A second claim by the same owner is allowed, since a person's summary and events list may
    // name the same event; an out-of-range number is reported and returns null so the caller skips
    // its kind and date checks.
    auto ownEvent = [&](uint32_t n, const std::string& owner) -> const PdbEntry* {
        if (n >= events.size()) {
            bad(owner + ": event " + std::to_string(n) + " does not exist");
            return nullptr;
        }
        if (!eventOwner[n].empty() && eventOwner[n] != owner)
            bad("event " + std::to_string(n) + " shared by " + eventOwner[n] + " and " + owner);
        eventOwner[n] = owner;
        return &events[n];
    };
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        for (auto [letter, n] : Refs(Col(people[i], IndiColumn::SummaryRefs))) {
            const PdbEntry* ev = ownEvent(n, xref);
            if (!ev) continue;
            uint32_t code = 0;
            ToNumber(Col(*ev, EventColumn::Code), code);
            const auto& dates = letter == 'B' ? p.birthDates : p.deathDates;
            // 'B' must point at codes 1 to 3 and 'D' at codes 4 to 7, and any other letter fails;
            // for example 'B' with code 5 is reported.
            bool kindOk = letter == 'B' ? (code >= 1 && code <= 3) : letter == 'D' && code >= 4 && code <= 7;
            if (!kindOk)
                bad(xref + ": summary " + Col(people[i], IndiColumn::SummaryRefs) + " points at an event of code " +
                    Col(*ev, EventColumn::Code));
            // An undated event passes; a dated one must equal, once normalized, one of the
            // person's birth or death dates.
            if (!Col(*ev, EventColumn::Date).empty() &&
                std::find(dates.begin(), dates.end(), NormalDate(Col(*ev, EventColumn::Date))) == dates.end())
                bad(xref + ": summary event dated " + Col(*ev, EventColumn::Date) + " is none of its own");
        }
        // The event is claimed even when its letter is wrong, so it is not also reported as
        // belonging to nobody.
        for (auto [letter, n] : Refs(Col(people[i], IndiColumn::Events))) {
            if (letter != 'E') bad(xref + ": events list " + Col(people[i], IndiColumn::Events));
            ownEvent(n, xref);
        }
    }
    for (uint32_t k = 0; k < families.size(); ++k) {
        const std::string& fx = s.famXref[k];
        if (fx.empty()) continue;
        const GedFamily& fam = s.g.families.at(fx);
        auto marriage = Refs(Col(families[k], FamColumn::Marriage));
        // A married family needs exactly one marriage reference and an unmarried one none; two
        // references on a married family fail.
        if (fam.married != (marriage.size() == 1))
            bad(fx + ": marriage reference '" + Col(families[k], FamColumn::Marriage) + "'");
        for (auto [letter, n] : marriage) {
            const PdbEntry* ev = ownEvent(n, fx);
            if (letter != 'E' || !ev) continue;
            if (Col(*ev, EventColumn::Code) != "8") bad(fx + ": marriage event of code " + Col(*ev, EventColumn::Code));
            // An empty marriage date passes only when the family's own marriage date is empty too.
            if (NormalDate(Col(*ev, EventColumn::Date)) != fam.marriageDate)
                bad(fx + ": marriage dated " + Col(*ev, EventColumn::Date) + " instead of " + fam.marriageDate);
        }
        for (auto [letter, n] : Refs(Col(families[k], FamColumn::Events))) {
            if (letter != 'E') bad(fx + ": events list " + Col(families[k], FamColumn::Events));
            ownEvent(n, fx);
        }
    }
    // Runs after all claims, so an unclaimed event is one that no person or family points at.
    for (size_t n = 0; n < events.size(); ++n)
        if (eventOwner[n].empty()) bad("event " + std::to_string(n) + " belongs to nobody");
    ExpectNoProblems(bad);
}

}  // namespace
