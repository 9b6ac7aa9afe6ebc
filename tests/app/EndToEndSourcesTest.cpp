// The sample's sources, repositories, citations and notes in the database:
// each reference names the right entry.

#include <gtest/gtest.h>

#include "app/EndToEndSupport.h"

using namespace end_to_end;

namespace {

// Each source with a repository has its own repository citation, naming the
// right repository and call number.
TEST_F(EndToEnd, SourcesCiteTheirRepositories) {
    // Stops the test when titles or names collide or the counts differ, since sourceXref and
    // repositoryXref would then be ambiguous or incomplete.
    AssertSourcesMatched();
    const auto& sources = s.sources();
    const auto& repoCitations = s.repoCitations();
    // Starts from the source matching problems, so a source with an unknown title also fails this
    // test.
    Problems bad = s.sourceProblems;
    // How many sources use each repository citation; the loop after this one requires exactly one,
    // so none is shared or orphaned.
    std::vector<int> repoCitationOwners(repoCitations.size(), 0);
    for (size_t k = 0; k < sources.size(); ++k) {
        // A source whose title matched no GEDCOM source was already reported and has no record to
        // compare with.
        if (s.sourceXref[k].empty()) continue;
        const GedSource& src = s.g.sources.at(s.sourceXref[k]);
        uint32_t rc;
        // A source without REPO must leave its repository citation column empty.
        if (src.repository.empty()) {
            if (!Col(sources[k], SourceColumn::RepoCitation).empty())
                bad(s.sourceXref[k] + ": repository citation without REPO");
            continue;
        }
        // ToNumber rejects an empty column and any non-digit, so "" or "12a" counts as a missing
        // citation.
        if (!ToNumber(Col(sources[k], SourceColumn::RepoCitation), rc) || rc >= repoCitations.size()) {
            bad(s.sourceXref[k] + ": repository citation '" + Col(sources[k], SourceColumn::RepoCitation) +
                "' does not exist");
            continue;
        }
        ++repoCitationOwners[rc];
        uint32_t r;
        // The citation's Repository column is an index into the repositories section, matched to a
        // GEDCOM xref by name.
        if (!ToNumber(Col(repoCitations[rc], RepoCitationColumn::Repository), r) || r >= s.repositories().size()) {
            bad(s.sourceXref[k] + ": repository citation names no repository");
            continue;
        }
        if (s.repositoryXref[r] != src.repository)
            bad(s.sourceXref[k] + ": kept in " + s.repositoryXref[r] + " instead of " + src.repository);
        // Call numbers outside ASCII are skipped because of the differing encodings; an absent
        // CALN is "" and then requires an empty column.
        if (IsAscii(src.callNumber) && Col(repoCitations[rc], RepoCitationColumn::CallNumber) != src.callNumber)
            bad(s.sourceXref[k] + ": call number " + Col(repoCitations[rc], RepoCitationColumn::CallNumber));
    }
    // Each repository citation must be used by exactly one source.
    for (size_t rc = 0; rc < repoCitations.size(); ++rc)
        if (repoCitationOwners[rc] != 1) bad("repository citation " + std::to_string(rc) + " cited " +
                                             std::to_string(repoCitationOwners[rc]) + " times");
    ExpectNoProblems(bad);
}

// Each source citation belongs to one owner; those of individuals and
// families name the right sources and pages.
TEST_F(EndToEnd, CitationsNameTheirSourcesAndPages) {
    AssertSourcesMatched();
    const auto& people = s.people();
    const auto& citations = s.citations();
    const auto& families = s.families();
    Problems bad;
    // Counts owners across individuals' main and alternate lines, families, events and children;
    // the last loop requires one owner per citation.
    std::vector<int> citationOwners(citations.size(), 0);
    // Reads an 'S'-prefixed list such as "S0S7", counts each citation's owner and returns sorted
    // (source xref, page) pairs; a broken reference is reported and left out, so it also makes the
    // comparison fail.
    auto citedBy = [&](const std::string& list, const std::string& owner) {
        std::vector<std::pair<std::string, std::string>> cited;   // (source xref, page)
        for (auto [letter, n] : Refs(list)) {
            if (letter != 'S' || n >= citations.size()) {
                bad(owner + ": citation list " + list + " broken");
                continue;
            }
            ++citationOwners[n];
            std::string source;
            // An empty Source column is a citation given as text, kept as "" to match
            // GedCitation's empty source.
            if (!Col(citations[n], CitationColumn::Source).empty()) {
                uint32_t src;
                if (!ToNumber(Col(citations[n], CitationColumn::Source), src) || src >= s.sources().size()) {
                    bad(owner + ": citation " + std::to_string(n) + " names no source");
                    continue;
                }
                source = s.sourceXref[src];
            }
            cited.push_back({source, Col(citations[n], CitationColumn::Page)});
        }
        std::sort(cited.begin(), cited.end());
        return cited;
    };
    // For individuals the GEDCOM list holds the record's own SOUR and those of its first NAME.
    auto expectedCitations = [](const std::vector<GedCitation>& list) {
        std::vector<std::pair<std::string, std::string>> v;
        for (const GedCitation& c : list) v.push_back({c.source, c.page});
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const auto& [xref, i] : s.mainOf)
        if (citedBy(Col(people[i], IndiColumn::NameCitations), xref) !=
            expectedCitations(s.g.individuals.at(xref).citations))
            bad(xref + ": citations " + Col(people[i], IndiColumn::NameCitations) + " do not match the GEDCOM record");
    // Alternate lines are only counted as owners; their citations have no GEDCOM list to compare
    // with.
    for (uint32_t j = 0; j < people.size(); ++j)
        if (Col(people[j], IndiColumn::AltNames) == "A")
            citedBy(Col(people[j], IndiColumn::NameCitations), "alternate line " + std::to_string(j));
    for (uint32_t k = 0; k < families.size(); ++k) {
        auto cited = citedBy(Col(families[k], FamColumn::Citations), "family " + std::to_string(k));
        // A family that matched no GEDCOM family only has its citations counted.
        if (!s.famXref[k].empty() && cited != expectedCitations(s.g.families.at(s.famXref[k]).citations))
            bad(s.famXref[k] + ": citations " + Col(families[k], FamColumn::Citations) +
                " do not match the GEDCOM record");
    }
    // Event and child citations are checked for range and counted, not compared with the GEDCOM
    // file.
    for (size_t n = 0; n < s.events().size(); ++n)
        citedBy(Col(s.events()[n], EventColumn::Citations), "event " + std::to_string(n));
    for (size_t c = 0; c < s.children().size(); ++c)
        citedBy(Col(s.children()[c], ChildColumn::Citations), "child " + std::to_string(c));
    // A count of 0 is an orphaned citation and 2 or more a shared one.
    for (size_t n = 0; n < citations.size(); ++n)
        if (citationOwners[n] != 1)
            bad("citation " + std::to_string(n) + " cited " + std::to_string(citationOwners[n]) + " times");
    ExpectNoProblems(bad);
}

// Note ids are unique, every NOTE record is there, every note reference
// names an existing note.
TEST_F(EndToEnd, NoteReferencesNameExistingNotes) {
    Problems bad;
    std::set<std::string> noteIds;
    for (const PdbEntry& n : s.notes())
        if (!noteIds.insert(Col(n, NoteColumn::Id)).second) bad("note id " + Col(n, NoteColumn::Id) + " twice");
    for (const std::string& xref : s.g.notes)
        if (!noteIds.count(xref)) bad("NOTE record " + xref + " missing");
    size_t noteRefs = 0;
    // The column is a generic parameter, so the same lambda serves each section's own column type.
    auto noteColumn = [&](const std::vector<PdbEntry>& section, auto column, const char* what) {
        for (size_t k = 0; k < section.size(); ++k) {
            const std::string& id = Col(section[k], column);
            noteRefs += !id.empty();
            if (!id.empty() && !noteIds.count(id))
                bad(std::string(what) + " " + std::to_string(k) + ": note " + id + " does not exist");
        }
    };
    noteColumn(s.people(), IndiColumn::NameNote, "individual");
    noteColumn(s.events(), EventColumn::Note, "event");
    noteColumn(s.citations(), CitationColumn::Note, "citation");
    noteColumn(s.repoCitations(), RepoCitationColumn::Note, "repository citation");
    noteColumn(s.families(), FamColumn::Note, "family");
    noteColumn(s.children(), ChildColumn::Note, "child");
    noteColumn(s.sources(), SourceColumn::Note, "source");
    noteColumn(s.repositories(), RepoColumn::Note, "repository");
    // Requires at least one note reference, so the checks above do not pass on empty columns
    // alone.
    EXPECT_GT(noteRefs, 0u);
    ExpectNoProblems(bad);
}

}  // namespace
