/*
 * Builds a seeded, repeatable family tree in memory and writes it out as a GEDCOM 5.5
 * lineage-linked file through a buffered line writer. BuildPopulation first fills a Population
 * with people and families that point at each other by vector index. Generator then writes the
 * header, one INDI per person, one FAM per family, then note, source, repository and media records
 * and the trailer. Each record draws from its own Rng seeded by Mix(seed, kind, index), so one
 * record's content never depends on how many draws earlier records made. Text is held as UTF-8 and
 * re-encoded by AppendEncoded when the chosen charset is ANSEL or ASCII.
 */
#include "GedcomGenerator.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Pseudo-random numbers: splitmix64, fully specified here so that the output
// does not depend on the standard library's distributions.

class Rng {
public:
    // The same seed always yields the same sequence, which is what makes every generated file
    // repeatable from options.seed.
    explicit Rng(uint64_t seed) : state_(seed) {}

    // Each call advances state_ by a fixed odd step and returns a scrambled copy of the new state,
    // so the stream depends only on the seed and the number of calls made so far.
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
    // Inclusive on both ends: Range(18, 30) calls Below(13) and returns 18..30. Below scales the
    // top 32 bits of a draw by n, so Below(1) and Below(0) both return 0.
    int Range(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1))); }
    // true with probability permille / 1000
    bool Chance(uint32_t permille) { return Below(1000) < permille; }
    // The table size comes from the array type, so a table can grow or shrink without any caller
    // changing.
    template <size_t N>
    const char* Pick(const char* const (&table)[N]) { return table[Below(N)]; }

private:
    // Plain counter that Next advances; the mixing happens only on the returned copy.
    uint64_t state_;
};

// Derives a per-record seed from the run seed, a record kind and an index, and returns the second
// draw of that stream. The kinds used here are 1 for the population, 2 individuals, 3 families, 4
// notes, 5 sources and 6 repositories.
uint64_t Mix(uint64_t seed, uint64_t kind, uint64_t index)
{
    Rng r(seed ^ (kind * 0xD1B54A32D192ED03ull) ^ (index * 0x9E3779B97F4A7C15ull));
    r.Next();
    return r.Next();
}

// ---------------------------------------------------------------------------
// Word tables (UTF-8; encoded on output).

const char* const kMaleNames[] = {
    "John", "William", "Thomas", "James", "George", "Henry", "Charles", "Robert", "Edward",
    "Richard", "Joseph", "Samuel", "Francis", "Peter", "Walter", "Arthur", "Albert", "Frederick",
    "Hugh", "Matthew", "Jürgen", "José", "François", "Søren", "André", "Björn", "Émile",
    "Łukasz", "Nils", "Hans", "Johann", "Pieter", "Giovanni", "Luis", "Miguel", "Antoine",
    "Karl", "Olaf", "Patrick", "Michael", "Benjamin", "Daniel", "Isaac", "Nathaniel", "Æthelred",
};
// Chosen when sex is 'F'; every other sex, 'U' included, takes its given and middle names from
// kMaleNames.
const char* const kFemaleNames[] = {
    "Mary", "Elizabeth", "Anne", "Sarah", "Margaret", "Jane", "Catherine", "Alice", "Ellen",
    "Emma", "Martha", "Susanna", "Hannah", "Agnes", "Eleanor", "Isabel", "Dorothy", "Frances",
    "Grace", "Rose", "Zoë", "Renée", "Agnès", "Åsa", "Maria", "Johanna", "Anna", "Ingrid",
    "Sofía", "Hélène", "Małgorzata", "Brigitte", "Margarethe", "Lucía", "Chloé", "Ida", "Clara",
    "Louisa", "Harriet", "Charlotte", "Abigail", "Rebecca", "Mercy", "Bridget", "Françoise",
};
// Person::surname stores an index into this table, so entries may be appended but not reordered
// without changing every seed's output.
const char* const kSurnames[] = {
    "Smith", "Taylor", "Brown", "Wilson", "Johnson", "Walker", "Wright", "Robinson", "Thompson",
    "White", "Hughes", "Edwards", "Green", "Hall", "Wood", "Harris", "Lewis", "Martin",
    "Jackson", "Clarke", "Turner", "Hill", "Scott", "Cooper", "Morris", "Ward", "Moore", "King",
    "Watson", "Baker", "Harrison", "Morgan", "Young", "Allen", "Mitchell", "Anderson", "Müller",
    "Schröder", "Nuñez", "Ødegård", "Čapek", "Lefèvre", "Dubois", "Göransson", "Kowalczyk",
    "Nowak", "Fernández", "García", "O'Brien", "McDonald", "van der Berg", "de la Cruz",
    "Håkansson", "Jørgensen", "Blanchard", "Gauthier", "Ferreira", "Rossi", "Bianchi",
    "Żeromski", "Weiß", "Łukaszewicz", "Thoreau", "Ashby", "Fairbairn", "Pennington",
};
// Written only for men, both in the NAME value and as NSFX.
const char* const kSuffixes[] = {"Jr.", "Sr.", "II", "III", "IV"};
const char* const kTitles[] = {
    "Dr", "Rev.", "Sir", "Capt.", "Col.", "Lord of the Manor", "Duke of Somerset", "Prof.",
    "Esq.", "Lady", "3rd Baronet", "Jr.",
};
const char* const kNicknames[] = {"Jack", "Bill", "Peggy", "Bess", "Kit", "Ned", "Polly", "Sukey"};

// One row is shared by a PLAC text, an address and the %T/%C/%N codes of Fill.
struct Place {
    const char* town;
    const char* county;
    // An empty string here makes PlaceText and Address skip the state part.
    const char* state;    // may be empty
    const char* country;
};
// RandomPlace picks from this table with equal weight; the empty state entries exercise the
// shorter place form.
const Place kPlaces[] = {
    {"Boston", "Suffolk", "Massachusetts", "USA"},
    {"Salem", "Essex", "Massachusetts", "USA"},
    {"Springfield", "Hampden", "Massachusetts", "USA"},
    {"Hartford", "Hartford", "Connecticut", "USA"},
    {"Albany", "Albany", "New York", "USA"},
    {"Philadelphia", "Philadelphia", "Pennsylvania", "USA"},
    {"Richmond", "Henrico", "Virginia", "USA"},
    {"Charleston", "Charleston", "South Carolina", "USA"},
    {"York", "Yorkshire", "", "England"},
    {"Leeds", "Yorkshire", "", "England"},
    {"Norwich", "Norfolk", "", "England"},
    {"Bristol", "Gloucestershire", "", "England"},
    {"Exeter", "Devon", "", "England"},
    {"Canterbury", "Kent", "", "England"},
    {"Chester", "Cheshire", "", "England"},
    {"Edinburgh", "Midlothian", "", "Scotland"},
    {"Glasgow", "Lanarkshire", "", "Scotland"},
    {"Cork", "County Cork", "", "Ireland"},
    {"Dublin", "County Dublin", "", "Ireland"},
    {"Cardiff", "Glamorgan", "", "Wales"},
    {"Montréal", "Montréal", "Québec", "Canada"},
    {"Trois-Rivières", "Saint-Maurice", "Québec", "Canada"},
    {"Halifax", "Halifax", "Nova Scotia", "Canada"},
    {"Besançon", "Doubs", "Franche-Comté", "France"},
    {"Orléans", "Loiret", "Centre", "France"},
    {"Lyon", "Rhône", "Rhône-Alpes", "France"},
    {"Zürich", "Zürich", "", "Switzerland"},
    {"Genève", "Genève", "", "Switzerland"},
    {"München", "Oberbayern", "Bayern", "Germany"},
    {"Köln", "Köln", "Nordrhein-Westfalen", "Germany"},
    {"Lübeck", "Lübeck", "Schleswig-Holstein", "Germany"},
    {"Göteborg", "Göteborg", "Västra Götaland", "Sweden"},
    {"Malmö", "Malmö", "Skåne", "Sweden"},
    {"Ålesund", "Ålesund", "Møre og Romsdal", "Norway"},
    {"København", "København", "Hovedstaden", "Denmark"},
    {"Kraków", "Kraków", "Małopolskie", "Poland"},
    {"Łódź", "Łódź", "Łódzkie", "Poland"},
    {"Sevilla", "Sevilla", "Andalucía", "Spain"},
    {"A Coruña", "A Coruña", "Galicia", "Spain"},
    {"Porto", "Porto", "", "Portugal"},
    {"Amsterdam", "Amsterdam", "Noord-Holland", "Netherlands"},
    {"Brugge", "Brugge", "West-Vlaanderen", "Belgium"},
    {"Praha", "Praha", "Čechy", "Czech Republic"},
};
const char* const kStreets[] = {
    "High Street", "Church Lane", "Mill Road", "King Street", "Main St", "Market Place",
    "Rue de la Paix", "Bahnhofstraße", "Storgatan", "Kerkstraat", "Elm Street", "Water Lane",
};
const char* const kOccupations[] = {
    "Farmer", "Labourer", "Blacksmith", "Carpenter", "Weaver", "Miller", "Shoemaker", "Tailor",
    "Merchant", "Clerk", "Schoolteacher", "Minister", "Physician", "Lawyer", "Mariner",
    "Fisherman", "Innkeeper", "Baker", "Butcher", "Cooper", "Mason", "Servant", "Dressmaker",
    "Seamstress", "Nurse", "Railway porter", "Coal miner", "Engineer", "Printer", "Saddler",
};
const char* const kCauses[] = {
    "Consumption", "Typhus", "Smallpox", "Pneumonia", "Old age", "Childbirth", "Cholera",
    "Heart failure", "Accident at sea", "Influenza", "Scarlet fever", "Diphtheria",
};
const char* const kReligions[] = {
    "Catholic", "Church of England", "Methodist", "Lutheran", "Presbyterian", "Baptist",
    "Quaker", "Jewish", "Réformée",
};
const char* const kSchools[] = {
    "Grammar school", "University of Edinburgh", "Harvard College", "Université de Paris",
    "Dame school", "Trinity College, Dublin", "Universität Göttingen",
};
const char* const kNationalities[] = {
    "English", "Scottish", "Irish", "French", "German", "Swedish", "Norwegian", "Polish",
};
const char* const kDescriptions[] = {
    "Tall, dark hair", "Fair hair, blue eyes", "Short and stout", "Scar on left cheek",
};
const char* const kEvenTypes[] = {
    "Military service", "Land purchase", "Court case", "Apprenticeship", "Shipwreck survivor",
};
const char* const kMilitary[] = {
    "Private, 54th Regiment of Foot", "Corporal, Massachusetts Militia", "Sergeant, Royal Navy",
    "Lieutenant, 2nd Dragoons",
};
const char* const kHistory[] = {
    "Emigrated with his brothers", "Survived the great fire", "Lost the family farm",
    "Founded the village school",
};
const char* const kDegrees[] = {"B.A.", "M.A.", "M.D.", "LL.B.", "D.D."};
const char* const kMedical[] = {"Asthma", "Lame from childhood", "Deaf in one ear"};
// Written as TEMP values in Lds; kLdsStatus below feeds STAT.
const char* const kTemples[] = {"SLAKE", "LOGAN", "MANTI", "SGEOR", "LONDO", "ARIZO"};
const char* const kLdsStatus[] = {"COMPLETED", "SUBMITTED", "CHILD", "INFANT", "UNCLEARED"};
const char* const kQualifiers[] = {"Reverend", "Deacon", "Elder"};
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Thirteen entries, matching the count of 13 that Date passes to DayMonth for this calendar.
const char* const kFrenchMonths[] = {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM",
                                     "FLOR", "PRAI", "MESS", "THER", "FRUC", "COMP"};
// Thirteen entries as well; Date passes 13 as the count for this calendar too.
const char* const kHebrewMonths[] = {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS",
                                     "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"};
const char* const kDatePhrases[] = {
    "(during the war)", "(in infancy)", "(before the family left)", "(stillborn)",
    "(the winter of the great frost)",
};
// birth is listed three times, so Pick returns it with a chance of 3 in 5.
const char* const kPedigrees[] = {"birth", "birth", "birth", "foster", "sealing"};
const char* const kRelations[] = {"Godfather", "Godmother", "Witness", "Friend"};

// Sentences strings these together for notes and texts; several contain non-ASCII letters, so the
// charset encoding is exercised.
const char* const kSentences[] = {
    "He was known in the parish as a man of few words.",
    "The family lived on the same farm for three generations.",
    "She kept the household accounts in a small leather book that survives.",
    "According to the family bible, the child was baptised at home.",
    "The will was proved in the prerogative court some months after his death.",
    "Letters from this period describe a hard winter and a poor harvest.",
    "The record gives his age as twenty-one, which does not agree with the census.",
    "Her maiden name is spelled in several ways in the registers.",
    "They emigrated in the spring and settled near relatives.",
    "The burial entry notes that the fees were remitted because of poverty.",
    "A newspaper notice reports the marriage with a long list of guests.",
    "The land deed was witnessed by two neighbours and the parish clerk.",
    "Family tradition holds that the name was changed on arrival.",
    "The census enumerator recorded the household under the wrong surname.",
    "Café owner and amateur painter; several of her works are in the museum at Besançon.",
    "Über die Familie ist wenig bekannt; die Kirchenbücher wurden im Krieg zerstört.",
    "Il servit comme témoin au mariage de son frère à Orléans.",
    "Research by a cousin in 1968 identified the original homestead.",
    "No baptism has been found; the date is estimated from the age at death.",
    "The headstone is badly weathered but the inscription was copied in 1902.",
};

// Patterns expanded by Fill: %T town, %C county, %N country, %S surname, %Y census year.
const char* const kSourceKinds[] = {
    "Parish register of %T", "Census of %Y, %C", "Family Bible of the %S family",
    "%S family papers", "Civil registration, births, %N", "Probate records of %C",
    "Passenger lists, port of %T", "Land deeds of %C", "History of the town of %T",
};
const char* const kPublishers[] = {
    "Salt Lake City: Genealogical Society, 1975", "London: Phillimore, 1912",
    "Boston: New England Historic Genealogical Society, 1889", "Privately printed, 1931",
    "Paris: Librairie Générale, 1904",
};
// Repository name patterns, expanded through Fill with the same codes.
const char* const kRepoKinds[] = {
    "%C County Archives", "National Archives of %N", "Public Library of %T",
    "%T Historical Society", "Diocesan Record Office, %T",
};

// ---------------------------------------------------------------------------
// Character sets.

struct Latin {
    // Unicode code point; kLatin must stay sorted by this field because FindLatin searches it with
    // lower_bound.
    uint32_t code;
    uint8_t diacritic;    // ANSEL combining byte, 0 for a spacing character
    uint8_t base;         // base letter, or the ANSEL spacing character
    // Replacement letter written when the charset is ASCII.
    char ascii;
};

// Sorted ascending by code; a new row must be inserted at its place in the order or FindLatin will
// miss it and others. A row with diacritic 0 writes only base.
const Latin kLatin[] = {
    {0xC0, 0xE1, 'A', 'A'}, {0xC1, 0xE2, 'A', 'A'}, {0xC2, 0xE3, 'A', 'A'},
    {0xC3, 0xE4, 'A', 'A'}, {0xC4, 0xE8, 'A', 'A'}, {0xC5, 0xEA, 'A', 'A'},
    {0xC6, 0, 0xA5, 'A'},   {0xC7, 0xF0, 'C', 'C'}, {0xC8, 0xE1, 'E', 'E'},
    {0xC9, 0xE2, 'E', 'E'}, {0xCA, 0xE3, 'E', 'E'}, {0xCB, 0xE8, 'E', 'E'},
    {0xCC, 0xE1, 'I', 'I'}, {0xCD, 0xE2, 'I', 'I'}, {0xCE, 0xE3, 'I', 'I'},
    {0xCF, 0xE8, 'I', 'I'}, {0xD0, 0, 0xA3, 'D'},   {0xD1, 0xE4, 'N', 'N'},
    {0xD2, 0xE1, 'O', 'O'}, {0xD3, 0xE2, 'O', 'O'}, {0xD4, 0xE3, 'O', 'O'},
    {0xD5, 0xE4, 'O', 'O'}, {0xD6, 0xE8, 'O', 'O'}, {0xD8, 0, 0xA2, 'O'},
    {0xD9, 0xE1, 'U', 'U'}, {0xDA, 0xE2, 'U', 'U'}, {0xDB, 0xE3, 'U', 'U'},
    {0xDC, 0xE8, 'U', 'U'}, {0xDD, 0xE2, 'Y', 'Y'}, {0xDE, 0, 0xA4, 'T'},
    {0xDF, 0, 0xCF, 's'},   {0xE0, 0xE1, 'a', 'a'}, {0xE1, 0xE2, 'a', 'a'},
    {0xE2, 0xE3, 'a', 'a'}, {0xE3, 0xE4, 'a', 'a'}, {0xE4, 0xE8, 'a', 'a'},
    {0xE5, 0xEA, 'a', 'a'}, {0xE6, 0, 0xB5, 'a'},   {0xE7, 0xF0, 'c', 'c'},
    {0xE8, 0xE1, 'e', 'e'}, {0xE9, 0xE2, 'e', 'e'}, {0xEA, 0xE3, 'e', 'e'},
    {0xEB, 0xE8, 'e', 'e'}, {0xEC, 0xE1, 'i', 'i'}, {0xED, 0xE2, 'i', 'i'},
    {0xEE, 0xE3, 'i', 'i'}, {0xEF, 0xE8, 'i', 'i'}, {0xF0, 0, 0xBA, 'd'},
    {0xF1, 0xE4, 'n', 'n'}, {0xF2, 0xE1, 'o', 'o'}, {0xF3, 0xE2, 'o', 'o'},
    {0xF4, 0xE3, 'o', 'o'}, {0xF5, 0xE4, 'o', 'o'}, {0xF6, 0xE8, 'o', 'o'},
    {0xF8, 0, 0xB2, 'o'},   {0xF9, 0xE1, 'u', 'u'}, {0xFA, 0xE2, 'u', 'u'},
    {0xFB, 0xE3, 'u', 'u'}, {0xFC, 0xE8, 'u', 'u'}, {0xFD, 0xE2, 'y', 'y'},
    {0xFE, 0, 0xB4, 't'},   {0xFF, 0xE8, 'y', 'y'}, {0x105, 0xF1, 'a', 'a'},
    {0x107, 0xE2, 'c', 'c'}, {0x10C, 0xE9, 'C', 'C'}, {0x10D, 0xE9, 'c', 'c'},
    {0x119, 0xF1, 'e', 'e'}, {0x141, 0, 0xA1, 'L'}, {0x142, 0, 0xB1, 'l'},
    {0x144, 0xE2, 'n', 'n'}, {0x151, 0xEE, 'o', 'o'}, {0x152, 0, 0xA6, 'O'},
    {0x153, 0, 0xB6, 'o'},  {0x159, 0xE9, 'r', 'r'}, {0x15A, 0xE2, 'S', 'S'},
    {0x15B, 0xE2, 's', 's'}, {0x160, 0xE9, 'S', 'S'}, {0x161, 0xE9, 's', 's'},
    {0x171, 0xEE, 'u', 'u'}, {0x17A, 0xE2, 'z', 'z'}, {0x17B, 0xE7, 'Z', 'Z'},
    {0x17C, 0xE7, 'z', 'z'}, {0x17D, 0xE9, 'Z', 'Z'}, {0x17E, 0xE9, 'z', 'z'},
};

// Binary search over kLatin; returns nullptr for a code point that has no row.
const Latin* FindLatin(uint32_t code)
{
    const Latin* end = kLatin + sizeof kLatin / sizeof kLatin[0];
    const Latin* it = std::lower_bound(kLatin, end, code,
                                       [](const Latin& l, uint32_t c) { return l.code < c; });
    return it != end && it->code == code ? it : nullptr;
}

// Appends text re-encoded for the given charset. UTF-8 output, or text with no byte at or above
// 0x80, is copied as is; otherwise each UTF-8 sequence is decoded and looked up in kLatin.
void AppendEncoded(std::string& out, std::string_view text, GedcomCharset charset)
{
    // One pass to find any non-ASCII byte, so the common all-ASCII value skips decoding entirely.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii || charset == GedcomCharset::Utf8) {
        out.append(text);
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t len = 1;
        // The lead byte picks the sequence length; a lead byte without enough bytes after it is
        // taken alone, as a code equal to its own byte value. Continuation bytes are masked but
        // not checked.
        if (c >= 0xF0 && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                   (text[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            // Worked example: bytes 0xC3 0xA9 give (0x03 << 6) | 0x29 = 0xE9, and i advances by 2.
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            len = 2;
        }
        // Advancing first lets the continue below skip straight to the next sequence.
        i += len;
        // Bytes below 0x80 pass through unchanged, including newlines inside text.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        const Latin* l = FindLatin(code);
        // A code point with no kLatin row becomes '?' in both ANSEL and ASCII output.
        if (!l) {
            out.push_back('?');
        } else if (charset == GedcomCharset::Ascii) {
            out.push_back(l->ascii);
        } else {
            // ANSEL puts the combining diacritic byte before the base letter; spacing characters
            // write only base.
            if (l->diacritic) out.push_back(static_cast<char>(l->diacritic));
            out.push_back(static_cast<char>(l->base));
        }
    }
}

// ---------------------------------------------------------------------------
// The population: who is born when, to which family, and who marries whom.

struct Person {
    // 'M', 'F' or 'U'; 'U' people are never queued for marriage by BuildPopulation.
    char sex = 'M';
    int16_t birthYear = 0;
    // Also 0 when the drawn death year falls after 2020.
    int16_t deathYear = 0;       // 0: living
    // Index into Population::families, or -1 for founders and for spouses who married in.
    int32_t parentFamily = -1;
    // Second family the person also belongs to, or -1; never equal to parentFamily.
    int32_t adoptiveFamily = -1;
    // Index into kFemaleNames when sex is 'F', otherwise into kMaleNames.
    uint16_t given = 0;
    // 0xFFFF means no middle name, so the name tables must hold fewer than 65535 entries.
    uint16_t middle = 0xFFFF;    // none
    uint16_t surname = 0;
    // Family indices in creation order; Individual writes one FAMS line per entry in this order.
    std::vector<int32_t> spouseFamilies;
};

struct Family {
    // -1 only for a single-mother family; in families built here the wife is always set.
    int32_t husband = -1;
    int32_t wife = -1;
    int16_t marriageYear = 0;
    // Decided at build time, so the DIV event and the _MSTAT value in FamilyRecord agree.
    bool divorced = false;
    // Birth children in birth order, followed by any adopted children appended afterwards.
    std::vector<int32_t> children;
};

// No marriage or birth is placed after this year; deaths may run to 2020.
constexpr int kLastYear = 2015;

// People and families refer to each other only by index into these two vectors.
struct Population {
    std::vector<Person> people;
    std::vector<Family> families;
};

// Draws an index rather than a pointer so Person stays small; the uint16_t cast limits tables to
// 65535 rows.
template <size_t N>
uint16_t PickIndex(Rng& r, const char* const (&)[N]) { return static_cast<uint16_t>(r.Below(N)); }

// Appends one person with drawn names and lifespan and returns its index. The caller sets
// parentFamily and spouse links afterwards.
int32_t AddPerson(Population& pop, Rng& r, char sex, int birthYear, uint16_t surname)
{
    Person p;
    p.sex = sex;
    p.birthYear = static_cast<int16_t>(birthYear);
    p.given = sex == 'F' ? PickIndex(r, kFemaleNames) : PickIndex(r, kMaleNames);
    if (r.Chance(300)) p.middle = sex == 'F' ? PickIndex(r, kFemaleNames) : PickIndex(r, kMaleNames);
    p.surname = surname;
    // About 12% die aged 0..5, the rest live 35..96 years. Example: born 1950 with life 80 gives
    // 2030, which is past 2020, so the person is living.
    int life = r.Chance(120) ? r.Range(0, 5) : r.Range(35, 96);
    int death = birthYear + life;
    p.deathYear = static_cast<int16_t>(death <= 2020 ? death : 0);
    pop.people.push_back(std::move(p));
    return static_cast<int32_t>(pop.people.size() - 1);
}

// Moves a too-early death to year plus 0..30, so a parent is alive for each child. Example: death
// 1810, year 1815, draw 7 gives 1822.
void KeepAliveUntil(Person& p, int year, Rng& r)
{
    if (p.deathYear != 0 && p.deathYear < year) {
        int death = year + r.Range(0, 30);
        p.deathYear = static_cast<int16_t>(death <= 2020 ? death : 0);
    }
}

// Grows the tree breadth-first: queue holds people in creation order and head walks it, each
// dequeued person marrying and having children who join the queue. Every AddPerson is guarded by a
// size check just before it, so exactly count people are created.
Population BuildPopulation(uint32_t count, uint64_t seed)
{
    Population pop;
    Rng r(Mix(seed, 1, 0));
    pop.people.reserve(count);
    pop.families.reserve(count / 2 + 4);
    std::vector<int32_t> queue;
    queue.reserve(count);
    size_t head = 0;
    // Example: count 3000 gives 100 founders; tiny counts still start with 2.
    uint32_t founders = std::max<uint32_t>(2, count / 30);

    // Founders have even sex odds, a birth year of 1540..1890 and a random surname.
    auto addFounder = [&] {
        char sex = r.Chance(500) ? 'M' : 'F';
        int born = r.Range(1540, 1890);
        int32_t p = AddPerson(pop, r, sex, born, PickIndex(r, kSurnames));
        queue.push_back(p);
    };
    for (uint32_t i = 0; i < founders && pop.people.size() < count; ++i) addFounder();

    while (pop.people.size() < count) {
        // When the queue runs dry a new founder is added, so the loop always progresses towards
        // count.
        if (head == queue.size()) addFounder();
        int32_t pi = queue[head++];
        Person me = pop.people[pi];    // a copy: the vector grows below
        // Skipped: unknown sex, people who would reach 18 after kLastYear, a random 17%, and (next
        // line) anyone who dies before 18.
        if (me.sex == 'U' || me.birthYear + 18 > kLastYear || r.Chance(170)) continue;
        if (me.deathYear != 0 && me.deathYear < me.birthYear + 18) continue;
        // 8% of people marry twice.
        int marriages = r.Chance(80) ? 2 : 1;
        // First marriage no earlier than age 18..30.
        int earliest = me.birthYear + r.Range(18, 30);
        for (int m = 0; m < marriages && pop.people.size() < count; ++m) {
            Family fam;
            int32_t spouse = -1;
            // 3% of women form a family without a husband; spouse then stays -1.
            bool singleMother = me.sex == 'F' && r.Chance(30);
            if (!singleMother) {
                // The spouse's birth year is offset -12..4 from a man's and -4..10 from a woman's.
                // Spouses are never queued, so this is their only family.
                int sb = me.birthYear + (me.sex == 'M' ? r.Range(-12, 4) : r.Range(-4, 10));
                spouse = AddPerson(pop, r, me.sex == 'M' ? 'F' : 'M', sb, PickIndex(r, kSurnames));
                // The spouse must survive to at least 18.
                KeepAliveUntil(pop.people[spouse], sb + 18, r);
            }
            int32_t husband = me.sex == 'M' ? pi : spouse;
            int32_t wife = me.sex == 'M' ? spouse : pi;
            fam.husband = husband;
            fam.wife = wife;
            int oldest = me.birthYear;
            if (spouse >= 0) oldest = std::max<int>(oldest, pop.people[spouse].birthYear);
            // oldest holds the later of the two birth years, so both partners are 18. Example: me
            // born 1800 with earliest 1825 and spouse born 1810 gives 1828.
            fam.marriageYear = static_cast<int16_t>(std::max(earliest, oldest + 18));
            // 4% of families are divorced.
            fam.divorced = r.Chance(40);
            // Taken before the push_back at the family push below, so fi is the index the family
            // will get.
            int32_t fi = static_cast<int32_t>(pop.families.size());
            if (husband >= 0) pop.people[husband].spouseFamilies.push_back(fi);
            if (wife >= 0) pop.people[wife].spouseFamilies.push_back(fi);

            // The weights add up to 100, one for each child count 0..9.
            static const int kChildWeights[] = {12, 10, 14, 15, 13, 11, 9, 7, 5, 4};    // 0..9
            // Example: roll 30 passes acc 12 and 22 and stops at 36, giving k = 2 children.
            int roll = r.Range(0, 99), children = 0;
            for (int k = 0, acc = 0; k < 10; ++k) {
                acc += kChildWeights[k];
                if (roll < acc) {
                    children = k;
                    break;
                }
            }
            // Births stop once the mother would be older than 46.
            int motherBirth = wife >= 0 ? pop.people[wife].birthYear : me.birthYear;
            // Children take the husband's surname, or the mother's in a single-mother family.
            uint16_t surname = husband >= 0 ? pop.people[husband].surname : pop.people[wife].surname;
            // First child in the marriage year or the year after.
            int year = fam.marriageYear + r.Range(0, 1);
            // Pushed before the children so pop.families[fi] is valid in the loop; fam is
            // moved-from after this line.
            pop.families.push_back(std::move(fam));
            for (int c = 0; c < children && pop.people.size() < count; ++c) {
                // Stops a family at kLastYear or the mother's age limit, even if more children
                // were drawn.
                if (year > kLastYear || year > motherBirth + 46) break;
                // 0.5% of children get sex 'U'; of the rest 51% are male.
                char sex = r.Chance(5) ? 'U' : (r.Chance(510) ? 'M' : 'F');
                int32_t child = AddPerson(pop, r, sex, year, surname);
                pop.people[child].parentFamily = fi;
                pop.families[fi].children.push_back(child);
                // Queued so that children can marry in turn.
                queue.push_back(child);
                // The father must be alive the year before each birth, the mother in the birth
                // year.
                if (husband >= 0) KeepAliveUntil(pop.people[husband], year - 1, r);
                if (wife >= 0) KeepAliveUntil(pop.people[wife], year, r);
                // Children are spaced 1..3 years apart.
                year += r.Range(1, 3);
            }
            // year already points past the last child, so a second marriage starts 1..6 years
            // later.
            earliest = year + r.Range(1, 6);
            if (earliest > kLastYear) break;
        }
    }

    // A few children are also adopted into a second family.
    if (pop.families.size() > 1) {
        // About 0.4% of people with a birth family also get an adoptive one, chosen at random.
        for (size_t i = 0; i < pop.people.size(); ++i) {
            Person& p = pop.people[i];
            if (p.parentFamily < 0 || !r.Chance(4)) continue;
            int32_t fi = static_cast<int32_t>(r.Below(static_cast<uint32_t>(pop.families.size())));
            // A draw that hits the birth family is simply skipped, not redrawn.
            if (fi == p.parentFamily) continue;
            p.adoptiveFamily = fi;
            pop.families[fi].children.push_back(static_cast<int32_t>(i));
        }
    }
    return pop;
}

// ---------------------------------------------------------------------------
// The writer.

class Writer {
public:
    // opt_ keeps a reference, so the options must outlive the Writer.
    Writer(const GeneratorOptions& options, std::FILE* out)
        : opt_(options), out_(out), nl_(options.crLf ? "\r\n" : "\n")
    {
        // Room for the flush threshold plus one more line, so appending up to a flush does not
        // usually reallocate.
        buf_.reserve(kFlushAt + 8192);
    }

    // Writes 'level tag value'; level must be 0..9 because it is written as one digit. An empty
    // value leaves no trailing blank.
    void Line(int level, std::string_view tag, std::string_view value = {})
    {
        buf_.push_back(static_cast<char>('0' + level));
        buf_.push_back(' ');
        buf_.append(tag);
        if (!value.empty()) {
            buf_.push_back(' ');
            AppendEncoded(buf_, value, opt_.charset);
        }
        EndLine();
    }

    // Writes '0 @xref@ type value'; xref is given without the @ signs.
    void Record(std::string_view xref, std::string_view type, std::string_view value = {})
    {
        buf_.append("0 @");
        buf_.append(xref);
        buf_.append("@ ");
        buf_.append(type);
        if (!value.empty()) {
            buf_.push_back(' ');
            AppendEncoded(buf_, value, opt_.charset);
        }
        EndLine();
    }

    // A long text: the first piece on the tag's line, the rest on CONC lines
    // of at most about 200 characters and CONT lines at every '\n'.
    // `contLevel` is the level of the CONT/CONC lines (default: one deeper);
    // with an `xref` the first line is a record line '0 @xref@ tag text'.
    void Text(int level, std::string_view tag, std::string_view text, Rng& r, int contLevel = -1,
              std::string_view xref = {})
    {
        // NoteRecord passes contLevel 1 with a level 0 record; other callers let it default to one
        // deeper.
        if (contLevel < 0) contLevel = level + 1;
        bool first = true;
        size_t pos = 0;
        while (true) {
            // Each '\n' starts a new paragraph that opens with a CONT line.
            size_t nl = text.find('\n', pos);
            std::string_view para = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            bool firstPiece = true;
            // do-while: an empty paragraph, as from "\n\n", still writes one CONT line with no
            // value.
            do {
                std::string_view piece = para;
                // Pieces over 200 bytes are cut. In 85% of cases the cut moves to just after the
                // last blank at 121..199, and any blanks after the cut are kept on the same piece.
                // Example: 450 bytes with the last early blank at 180 give a 181-byte first piece.
                if (piece.size() > 200) {
                    size_t cut = 200;
                    if (!r.Chance(150)) {
                        // Break after a blank so that the blank stays at the end of
                        // the line and the next piece starts with a letter.
                        size_t sp = para.rfind(' ', 199);
                        if (sp != std::string_view::npos && sp > 120) cut = sp + 1;
                    }
                    while (cut < para.size() && para[cut] == ' ') ++cut;
                    piece = para.substr(0, cut);
                }
                // The first line uses the tag, the first piece of a later paragraph CONT, and
                // later pieces of the same paragraph CONC.
                std::string_view t = first ? tag : (firstPiece ? "CONT" : "CONC");
                // With an xref the first piece goes on the record line itself.
                if (first && !xref.empty()) Record(xref, tag, piece);
                else Line(first ? level : contLevel, t, piece);
                para.remove_prefix(piece.size());
                first = false;
                firstPiece = false;
            } while (!para.empty());
            // Ends after the paragraph with no '\n'; text ending in '\n' adds one last empty CONT
            // line.
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
    }

    // Call once after the last line; returns false if any fwrite wrote short.
    bool Finish()
    {
        Flush();
        return ok_;
    }
    // Counts lines as written into the buffer, so it includes lines not yet flushed.
    uint64_t lines() const { return lines_; }
    // Updated only on flush, so it is complete only after Finish.
    uint64_t bytes() const { return bytes_; }

private:
    // Buffer is flushed after any line that brings it to 1 MiB or more.
    static constexpr size_t kFlushAt = 1 << 20;

    void EndLine()
    {
        buf_.append(nl_);
        ++lines_;
        if (buf_.size() >= kFlushAt) Flush();
    }
    // bytes_ counts everything handed to fwrite, even when the write came up short.
    void Flush()
    {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) ok_ = false;
        bytes_ += buf_.size();
        buf_.clear();
    }

    const GeneratorOptions& opt_;
    std::FILE* out_;
    // Either "\r\n" or "\n", fixed by options.crLf for the whole file.
    const char* nl_;
    std::string buf_;
    uint64_t lines_ = 0;
    uint64_t bytes_ = 0;
    // Once false it stays false; later flushes still run.
    bool ok_ = true;
};

std::string Num(uint64_t n) { return std::to_string(n); }

// At most `n` bytes of a UTF-8 text, never ending inside a character.
std::string Prefix(std::string_view text, size_t n)
{
    // Backs n off any UTF-8 continuation byte. Example: Prefix("Müller", 3) keeps "Mü", since byte
    // 3 is 'l'.
    if (text.size() <= n) return std::string(text);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}
// Ids are 1-based: Id('I', 0) is "I1", so record i and every reference to it agree.
std::string Id(char kind, uint64_t index)
{
    std::string s(1, kind);
    s += Num(index + 1);
    return s;
}
// Ref('F', 4) gives "@F5@", the form used in pointer values.
std::string Ref(char kind, uint64_t index)
{
    std::string s = "@";
    s += Id(kind, index);
    s += '@';
    return s;
}

// Holds the built population and the record counts, and turns them into GEDCOM records via Writer.
// Members are initialized in declaration order, so the whole population exists before anything is
// written.
class Generator {
public:
    // At least two people are requested so the tree always has a founder pair.
    Generator(const GeneratorOptions& options, std::FILE* out)
        : opt_(options), w_(options, out), pop_(BuildPopulation(std::max<uint32_t>(2, options.people), options.seed))
    {
        uint32_t n = static_cast<uint32_t>(pop_.people.size());
        // Example: 3000 people give 25 sources, 2 repositories and 125 note records. Citation and
        // Note draw pointer targets below these counts.
        sources_ = 5 + n / 150;
        repositories_ = 2 + n / 4000;
        notes_ = 5 + n / 25;
    }

    // Writes every record in a fixed order, then the trailer. Stats are filled even when writing
    // failed; the return value reports the failure.
    bool Run(GeneratorStats* stats)
    {
        Header();
        for (size_t i = 0; i < pop_.people.size(); ++i) Individual(i);
        for (size_t i = 0; i < pop_.families.size(); ++i) FamilyRecord(i);
        for (uint32_t i = 0; i < notes_; ++i) NoteRecord(i);
        for (uint32_t i = 0; i < sources_; ++i) SourceRecord(i);
        for (uint32_t i = 0; i < repositories_; ++i) RepositoryRecord(i);
        MediaRecord();
        w_.Line(0, "TRLR");
        bool ok = w_.Finish();
        if (stats) {
            stats->lines = w_.lines();
            stats->bytes = w_.bytes();
            stats->individuals = static_cast<uint32_t>(pop_.people.size());
            stats->families = static_cast<uint32_t>(pop_.families.size());
            stats->sources = sources_;
            stats->repositories = repositories_;
            stats->notes = notes_;
        }
        return ok;
    }

private:
    // -- values --------------------------------------------------------------

    // Several draws in one expression are made in separate statements, so
    // that the output does not depend on the compiler's evaluation order.
    static std::string DayMonth(Rng& r, const char* const* months, uint32_t count)
    {
        // Days stop at 28 so the day is valid in every month and calendar.
        std::string s = Num(static_cast<uint64_t>(r.Range(1, 28)));
        s += ' ';
        s += months[r.Below(count)];
        return s;
    }

    // 'D MON YYYY' with a random Gregorian month.
    std::string Exact(Rng& r, int year) { return DayMonth(r, kMonths, 12) + " " + Num(static_cast<uint64_t>(year)); }

    // A date around `year`, in one of the forms GEDCOM 5.5 files carry.
    std::string Date(Rng& r, int year)
    {
        // One roll of 0..999 walks a cumulative table of date forms; each branch subtracts its
        // share before testing the next.
        std::string y = Num(static_cast<uint64_t>(year));
        uint32_t roll = r.Below(1000);
        if (roll < 520) return Exact(r, year);
        // Example: roll 600 minus 520 leaves 80, not below 70; minus 70 leaves 10, so the year
        // alone is returned.
        if ((roll -= 520) < 70) return std::string(r.Pick(kMonths)) + " " + y;
        if ((roll -= 70) < 70) return y;
        if ((roll -= 70) < 60) return "ABT " + (r.Chance(300) ? Exact(r, year) : y);
        if ((roll -= 60) < 15) return "EST " + y;
        if ((roll -= 15) < 15) return "CAL " + y;
        if ((roll -= 15) < 30) return "BEF " + (r.Chance(500) ? Exact(r, year) : y);
        if ((roll -= 30) < 30) return "AFT " + y;
        // BET ranges end 1..5 years later, FROM..TO ranges 1..10 years later.
        if ((roll -= 30) < 30) return "BET " + y + " AND " + Num(static_cast<uint64_t>(year + r.Range(1, 5)));
        if ((roll -= 30) < 10) return "FROM " + y + " TO " + Num(static_cast<uint64_t>(year + r.Range(1, 10)));
        if ((roll -= 10) < 5) return "FROM " + y;
        if ((roll -= 5) < 5) return "TO " + y;
        if ((roll -= 5) < 25) {
            // Dual dating of the old-style year, January to March before 1752.
            if (year < 1752) {
                char dual[32];
                // Example: year 1700 gives ' 1699/00' after a day in the first three months.
                std::snprintf(dual, sizeof dual, " %d/%02d", year - 1, year % 100);
                return DayMonth(r, kMonths, 3) + dual;
            }
            return Exact(r, year);
        }
        if ((roll -= 25) < 25) {
            // The calendar escape matches the year: Julian before 1752, Gregorian otherwise.
            if (year < 1752) return "@#DJULIAN@ " + Exact(r, year);
            return "@#DGREGORIAN@ " + Exact(r, year);
        }
        if ((roll -= 25) < 8) {
            // Years 1793..1805 map to an 1..13, padded to four digits: 1795 gives 0003.
            if (year >= 1793 && year <= 1805) {
                int an = year - 1792;
                return "@#DFRENCH R@ " + DayMonth(r, kFrenchMonths, 13) + " " +
                       std::string(an < 10 ? "000" : "00") + Num(static_cast<uint64_t>(an));
            }
            return Exact(r, year);
        }
        // The Hebrew year is the Gregorian year plus 3760.
        if ((roll -= 8) < 5) return "@#DHEBREW@ " + DayMonth(r, kHebrewMonths, 13) + " " + Num(static_cast<uint64_t>(year + 3760));
        if ((roll -= 5) < 5) return "INT " + y + " " + r.Pick(kDatePhrases);
        if ((roll -= 5) < 5) return r.Pick(kDatePhrases);
        if ((roll -= 5) < 15) {
            std::string d = Exact(r, year);
            // Lower-cases only ASCII A..Z, giving '12 jan 1850'.
            std::transform(d.begin(), d.end(), d.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
            return d;
        }
        // A month spelling that is not in kMonths.
        if ((roll -= 15) < 5) return Num(static_cast<uint64_t>(r.Range(1, 28))) + " JUNE " + y;
        if ((roll -= 5) < 5) return y + "-" + Num(static_cast<uint64_t>(year + r.Range(1, 9)));
        // Rolls beyond the table (42 of 1000) fall back to an exact date.
        return Exact(r, year);
    }

    // Joins town, county, optional state and country with ", ", then sometimes writes a variant
    // form.
    std::string PlaceText(Rng& r, const Place& p)
    {
        std::string s = p.town;
        s += ", ";
        s += p.county;
        if (*p.state) {
            s += ", ";
            s += p.state;
        }
        s += ", ";
        s += p.country;
        uint32_t roll = r.Below(1000);
        if (roll < 15) {
            // Removes every blank, including those inside names such as "New York".
            s.erase(std::remove(s.begin(), s.end(), ' '), s.end());    // 'Boston,Suffolk,...'
            return s;
        }
        // 1% leading comma, 1% empty middle part, 8.5% town and country only; the rest keep the
        // full text.
        if (roll < 25) return ", " + s;
        if (roll < 35) return std::string(p.town) + ", , " + p.country;
        if (roll < 120) return std::string(p.town) + ", " + p.country;
        return s;
    }

    // Appends whole sentences until the length reaches a target drawn from minChars..maxChars, so
    // it may overshoot by up to one sentence.
    std::string Sentences(Rng& r, int minChars, int maxChars, bool paragraphs)
    {
        std::string s;
        int target = r.Range(minChars, maxChars);
        while (static_cast<int>(s.size()) < target) {
            // With paragraphs, 15% of joins are line breaks, and 30% of those are blank lines.
            if (!s.empty()) s += (paragraphs && r.Chance(150)) ? (r.Chance(300) ? "\n\n" : "\n") : " ";
            s += r.Pick(kSentences);
        }
        return s;
    }

    const Place& RandomPlace(Rng& r) { return kPlaces[r.Below(sizeof kPlaces / sizeof kPlaces[0])]; }

    // -- sub-structures -----------------------------------------------------

    void Address(Rng& r, int level, const Place& p, bool withPhone)
    {
        // Writes ADDR with CONT, CITY, STAE, POST and CTRY one level deeper; PHON goes at the ADDR
        // level as a sibling.
        std::string street = Num(static_cast<uint64_t>(r.Range(1, 240)));
        street += ' ';
        street += r.Pick(kStreets);
        w_.Line(level, "ADDR", street);
        if (r.Chance(150)) w_.Line(level + 1, "CONT", "Flat " + Num(static_cast<uint64_t>(r.Range(1, 9))));
        w_.Line(level + 1, "CITY", p.town);
        if (*p.state && r.Chance(700)) w_.Line(level + 1, "STAE", p.state);
        if (r.Chance(500)) w_.Line(level + 1, "POST", Num(static_cast<uint64_t>(r.Range(10000, 99999))));
        w_.Line(level + 1, "CTRY", p.country);
        if (withPhone) w_.Line(level, "PHON", "555-01" + Num(static_cast<uint64_t>(r.Range(10, 99))));
    }

    void Citation(Rng& r, int level, int year)
    {
        // 7% of citations are plain text with no source record.
        if (r.Chance(70)) {
            // A citation without a source record: its text becomes a note.
            w_.Line(level, "SOUR", "Family bible in the possession of the " + std::string(r.Pick(kSurnames)) + " family");
            if (r.Chance(500)) w_.Line(level + 1, "CONT", "page " + Num(static_cast<uint64_t>(r.Range(1, 40))));
            return;
        }
        // The index is below sources_, so the pointer always names a written SOUR record.
        w_.Line(level, "SOUR", Ref('S', r.Below(sources_)));
        if (r.Chance(800)) {
            std::string page;
            if (r.Chance(500)) {
                page = "p. " + Num(static_cast<uint64_t>(r.Range(1, 600)));
            } else {
                page = "folio " + Num(static_cast<uint64_t>(r.Range(1, 90)));
                page += ", entry " + Num(static_cast<uint64_t>(r.Range(1, 400)));
            }
            w_.Line(level + 1, "PAGE", page);
        }
        if (r.Chance(30)) {
            w_.Line(level + 1, "EVEN", r.Chance(500) ? "BIRT" : "MARR");
            w_.Line(level + 2, "ROLE", r.Chance(500) ? "CHIL" : "HUSB");
        }
        // Quality value 0..3.
        if (r.Chance(400)) w_.Line(level + 1, "QUAY", Num(r.Below(4)));
        if (r.Chance(250)) {
            w_.Line(level + 1, "DATA");
            if (year > 0 && r.Chance(700)) w_.Line(level + 2, "DATE", Exact(r, year));
            // Citation DATA holds an exact date only when a year above 0 is known.
            if (r.Chance(600)) w_.Text(level + 2, "TEXT", Sentences(r, 40, 320, false), r);
        }
        if (r.Chance(40)) w_.Text(level + 1, "NOTE", Sentences(r, 30, 150, false), r);
        if (r.Chance(20)) {
            w_.Line(level + 1, "OBJE");
            w_.Line(level + 2, "FILE", "scan" + Num(r.Below(9000)) + ".jpg");
            w_.Line(level + 2, "FORM", "jpeg");
        }
        if (r.Chance(20)) {
            std::string apid = "1," + Num(r.Below(9000));
            apid += "::" + Num(r.Below(900000));
            w_.Line(level + 1, "_APID", apid);
        }
    }

    void Note(Rng& r, int level)
    {
        // 30% point at a note record, the rest are inline text of 40..500 characters.
        if (r.Chance(300)) w_.Line(level, "NOTE", Ref('N', r.Below(notes_)));
        else w_.Text(level, "NOTE", Sentences(r, 40, 500, true), r);
    }

    // One event or attribute with its details. `value` is the attribute text
    // (or "Y" for an event known to have happened without any details).
    void Event(Rng& r, const char* tag, std::string_view value, int year, int detail = 1000)
    {
        // Writes a level 1 event or attribute; detail is the permille chance of a DATE, and three
        // quarters of it the chance of a PLAC.
        w_.Line(1, tag, value);
        // "Y" alone marks an event without details; nothing follows it.
        if (value == "Y") return;
        // EVEN takes a random type; IDNO is always typed Passport.
        if (std::strcmp(tag, "EVEN") == 0 || std::strcmp(tag, "IDNO") == 0) {
            w_.Line(2, "TYPE", std::strcmp(tag, "IDNO") == 0 ? "Passport" : r.Pick(kEvenTypes));
        }
        // detail 0 or year 0 writes no DATE; with the default 1000 every dated event gets one.
        if (year > 0 && r.Chance(detail)) w_.Line(2, "DATE", Date(r, year));
        // The place is drawn even when no PLAC is written, and RESI addresses reuse it.
        const Place& p = RandomPlace(r);
        if (r.Chance(detail * 3 / 4)) {
            w_.Line(2, "PLAC", PlaceText(r, p));
            if (r.Chance(10)) w_.Line(3, "FORM", "City, County, State, Country");
        }
        // Only RESI can get an address, with a phone only after 1900.
        if (std::strcmp(tag, "RESI") == 0 && r.Chance(450)) Address(r, 2, p, year > 1900 && r.Chance(300));
        if (std::strcmp(tag, "OCCU") == 0 && r.Chance(60)) w_.Line(2, "AGNC", std::string(r.Pick(kSurnames)) + " & Sons");
        if (r.Chance(50)) Note(r, 2);
        if (r.Chance(300)) Citation(r, 2, year);
        if (r.Chance(10)) w_.Line(2, "_PRIM", "Y");
    }

    // 5% write just 'DEAT Y'; otherwise each detail below is optional.
    void DeathEvent(Rng& r, const Person& p)
    {
        if (r.Chance(50)) {
            w_.Line(1, "DEAT", "Y");
            return;
        }
        w_.Line(1, "DEAT");
        if (r.Chance(920)) w_.Line(2, "DATE", Date(r, p.deathYear));
        if (r.Chance(750)) w_.Line(2, "PLAC", PlaceText(r, RandomPlace(r)));
        if (r.Chance(400)) {
            int age = p.deathYear - p.birthYear;
            // Age is whole years from birth to death; age 0 is written INFANT or <1y, and 20% of
            // other ages get a month count.
            std::string a = age == 0 ? (r.Chance(500) ? "INFANT" : "<1y") : Num(static_cast<uint64_t>(age)) + "y";
            if (age > 0 && r.Chance(200)) a += " " + Num(static_cast<uint64_t>(r.Range(1, 11))) + "m";
            w_.Line(2, "AGE", a);
        }
        if (r.Chance(150)) w_.Line(2, "CAUS", r.Pick(kCauses));
        if (r.Chance(300)) Citation(r, 2, p.deathYear);
        if (r.Chance(40)) Note(r, 2);
    }

    // Writes an LDS ordinance with optional date and status; FAMC is added only when family is 0
    // or more.
    void Lds(Rng& r, const char* tag, int year, int32_t family)
    {
        w_.Line(1, tag);
        if (r.Chance(800)) w_.Line(2, "DATE", Exact(r, year));
        w_.Line(2, "TEMP", r.Pick(kTemples));
        if (r.Chance(400)) w_.Line(2, "STAT", r.Pick(kLdsStatus));
        if (family >= 0) w_.Line(2, "FAMC", Ref('F', static_cast<uint64_t>(family)));
    }

    // Change dates fall in 1998..2012.
    void Change(Rng& r)
    {
        w_.Line(1, "CHAN");
        w_.Line(2, "DATE", Exact(r, r.Range(1998, 2012)));
        if (r.Chance(700)) {
            char t[16];
            // Comma-separated declarators are evaluated in order, so the three draws are
            // sequenced.
            int h = r.Range(0, 23), m = r.Range(0, 59), s = r.Range(0, 59);
            std::snprintf(t, sizeof t, "%02d:%02d:%02d", h, m, s);
            w_.Line(3, "TIME", t);
        }
    }

    // -- records ------------------------------------------------------------

    void Header()
    {
        // Fixed header, except CHAR, which names the charset every text value is encoded in.
        w_.Line(0, "HEAD");
        w_.Line(1, "SOUR", "KINLOOM_GEDGEN");
        w_.Line(2, "VERS", "1.0");
        w_.Line(2, "NAME", "Kinloom GEDCOM generator");
        w_.Line(1, "DEST", "ANY");
        w_.Line(1, "DATE", "2 JAN 2024");
        w_.Line(2, "TIME", "12:00:00");
        w_.Line(1, "SUBM", "@U1@");
        w_.Line(1, "GEDC");
        w_.Line(2, "VERS", "5.5");
        w_.Line(2, "FORM", "LINEAGE-LINKED");
        w_.Line(1, "CHAR", CharsetName(opt_.charset));
        w_.Line(1, "LANG", "English");
        w_.Line(1, "NOTE", "Generated test data; every person, place and event in this file is invented.");
        // The submitter record the header's SUBM pointer names.
        w_.Record("U1", "SUBM");
        w_.Line(1, "NAME", "Kinloom Test Data");
        w_.Line(1, "ADDR", "1 Archive Way");
        w_.Line(2, "CITY", "Springfield");
        w_.Line(2, "CTRY", "USA");
    }

    // Writes one INDI record from a person's stored facts, with the rest drawn from the person's
    // own stream.
    void Individual(size_t i)
    {
        const Person& p = pop_.people[i];
        // Seeded by kind 2 and the index, so each INDI can be produced without replaying the
        // earlier ones.
        Rng r(Mix(opt_.seed, 2, i));
        w_.Record(Id('I', i), "INDI");

        // Given name plus optional middle name, taken from the table that matches the sex.
        std::string given = p.sex == 'F' ? kFemaleNames[p.given] : kMaleNames[p.given];
        if (p.middle != 0xFFFF) given += std::string(" ") + (p.sex == 'F' ? kFemaleNames[p.middle] : kMaleNames[p.middle]);
        std::string surname = kSurnames[p.surname];
        const char* suffix = (p.sex == 'M' && r.Chance(30)) ? r.Pick(kSuffixes) : nullptr;
        // Surname between slashes, as GEDCOM NAME values require.
        std::string name = given + " /" + surname + "/";
        if (suffix) name += std::string(" ") + suffix;
        w_.Line(1, "NAME", name);
        if (r.Chance(400)) {
            w_.Line(2, "GIVN", given);
            w_.Line(2, "SURN", surname);
            if (suffix) w_.Line(2, "NSFX", suffix);
        }
        if (r.Chance(20)) w_.Line(2, "NICK", r.Pick(kNicknames));
        if (r.Chance(50)) Citation(r, 2, p.birthYear);
        if (r.Chance(20)) Note(r, 2);
        // The second name keeps the given names with a random surname.
        if (r.Chance(40)) {
            // A second name: a married or variant spelling.
            std::string alt = given + " /" + std::string(r.Pick(kSurnames)) + "/";
            w_.Line(1, "NAME", alt);
            if (r.Chance(300)) Citation(r, 2, p.birthYear + 20);
        }
        // Half point at a random person, possibly this one; half are a nickname with this surname.
        if (r.Chance(10)) w_.Line(1, "ALIA", r.Chance(500) ? Ref('I', r.Below(static_cast<uint32_t>(pop_.people.size()))) : std::string(r.Pick(kNicknames)) + " /" + surname + "/");
        w_.Line(1, "SEX", std::string(1, p.sex));
        if (r.Chance(40)) w_.Line(1, "TITL", r.Pick(kTitles));

        bool dead = p.deathYear != 0;
        // Age-linked events share one adult year 18..40 after birth.
        int adult = p.birthYear + r.Range(18, 40);
        if (r.Chance(870)) {
            w_.Line(1, "BIRT");
            if (r.Chance(930)) w_.Line(2, "DATE", Date(r, p.birthYear));
            if (r.Chance(800)) w_.Line(2, "PLAC", PlaceText(r, RandomPlace(r)));
            if (p.parentFamily >= 0 && r.Chance(60)) w_.Line(2, "FAMC", Ref('F', static_cast<uint64_t>(p.parentFamily)));
            if (r.Chance(350)) Citation(r, 2, p.birthYear);
            if (r.Chance(40)) Note(r, 2);
        }
        if (r.Chance(300)) Event(r, "CHR", "", p.birthYear, 950);
        if (r.Chance(30)) Event(r, "BAPM", "", p.birthYear, 900);
        // Occupation only for the living or those who reach adult.
        if (r.Chance(400) && (!dead || p.deathYear >= adult)) Event(r, "OCCU", r.Pick(kOccupations), adult);
        int residences = r.Chance(400) ? r.Range(1, 3) : 0;
        for (int k = 0; k < residences; ++k) Event(r, "RESI", "", p.birthYear + r.Range(0, 60));
        // Census years end in 1: born 1823 plus 30 gives 1853, rounded down to 1850, plus 1 gives
        // 1851.
        if (r.Chance(200) && p.birthYear >= 1790) Event(r, "CENS", "", ((p.birthYear + r.Range(10, 50)) / 10) * 10 + 1);
        if (r.Chance(80)) {
            const char* school = r.Pick(kSchools);
            Event(r, "EDUC", school, p.birthYear + r.Range(12, 22));
        }
        // detail 0 writes no date or place for this attribute.
        if (r.Chance(80)) Event(r, "RELI", r.Pick(kReligions), 0, 0);
        if (r.Chance(50)) Event(r, "CONF", "", p.birthYear + r.Range(11, 15));
        if (r.Chance(20)) Event(r, "FCOM", "", p.birthYear + r.Range(7, 10));
        if (r.Chance(10)) Event(r, p.sex == 'F' ? "BASM" : "BARM", "", p.birthYear + 13);
        if (r.Chance(10)) Event(r, "ORDN", r.Pick(kQualifiers), adult);
        if (r.Chance(40)) {
            Event(r, "EMIG", "", adult);
            if (r.Chance(800)) Event(r, "IMMI", "", adult);
            if (r.Chance(400)) Event(r, "NATU", "", adult + r.Range(2, 10));
        }
        if (r.Chance(40)) Event(r, "EVEN", "", adult);
        if (r.Chance(50)) Event(r, "NATI", r.Pick(kNationalities), 0, 0);
        if (r.Chance(20)) Event(r, "DSCR", r.Pick(kDescriptions), 0, 0);
        if (r.Chance(15)) Event(r, "IDNO", Num(r.Below(900000000) + 100000000), 0, 0);
        if (r.Chance(10)) {
            std::string ssn = Num(r.Below(900) + 100);
            ssn += "-" + Num(r.Below(90) + 10);
            ssn += "-" + Num(r.Below(9000) + 1000);
            Event(r, "SSN", ssn, 0, 0);
        }
        if (r.Chance(20)) Event(r, "PROP", "House and " + Num(static_cast<uint64_t>(r.Range(2, 120))) + " acres", adult);
        if (r.Chance(10)) Event(r, "NCHI", Num(static_cast<uint64_t>(r.Range(1, 12))), 0, 0);
        if (r.Chance(10)) Event(r, "NMR", Num(static_cast<uint64_t>(r.Range(1, 3))), 0, 0);
        if (r.Chance(5)) Event(r, "CAST", "Brahmin", 0, 0);
        if (r.Chance(30)) Event(r, "GRAD", "", p.birthYear + r.Range(16, 24));
        if (r.Chance(15)) Event(r, "RETI", "", p.birthYear + r.Range(60, 70));
        if (r.Chance(20)) Event(r, "BLES", "", p.birthYear);
        if (r.Chance(10)) Event(r, "CHRA", "", adult);
        if (r.Chance(30)) Event(r, "_MILT", r.Pick(kMilitary), adult);
        if (r.Chance(10)) Event(r, "_HIST", r.Pick(kHistory), adult);
        if (r.Chance(10)) {
            const char* degree = r.Pick(kDegrees);
            Event(r, "_DEG", degree, p.birthYear + r.Range(20, 25));
        }
        if (r.Chance(5)) Event(r, "_MEDC", r.Pick(kMedical), 0, 0);
        if (r.Chance(5)) Event(r, "PHON", "555-01" + Num(static_cast<uint64_t>(r.Range(10, 99))), 0, 0);
        // The adoption event points at the adoptive family.
        if (p.adoptiveFamily >= 0) {
            w_.Line(1, "ADOP");
            w_.Line(2, "DATE", Date(r, p.birthYear + r.Range(0, 10)));
            w_.Line(2, "FAMC", Ref('F', static_cast<uint64_t>(p.adoptiveFamily)));
            w_.Line(3, "ADOP", r.Chance(500) ? "BOTH" : "WIFE");
        }
        // Death-related events only for people with a death year.
        if (dead) {
            if (r.Chance(860)) DeathEvent(r, p);
            // Burial in half the cases, otherwise cremation 2% of the time.
            if (r.Chance(500)) Event(r, "BURI", "", p.deathYear, 900);
            else if (r.Chance(20)) Event(r, "CREM", "", p.deathYear);
            // The will is dated up to 10 years before death but never before birth.
            if (r.Chance(30)) Event(r, "WILL", "", std::max<int>(p.birthYear, p.deathYear - r.Range(0, 10)));
            if (r.Chance(30)) Event(r, "PROB", "", p.deathYear + r.Range(0, 1));
        }
        if (r.Chance(40)) {
            Lds(r, "BAPL", p.birthYear + 8, -1);
            if (r.Chance(300)) Lds(r, "CONL", p.birthYear + 8, -1);
            Lds(r, "ENDL", p.birthYear + r.Range(18, 30), -1);
            if (p.parentFamily >= 0) Lds(r, "SLGC", p.birthYear + r.Range(20, 40), p.parentFamily);
        }

        // The birth family link, with an optional pedigree that is usually birth.
        if (p.parentFamily >= 0) {
            w_.Line(1, "FAMC", Ref('F', static_cast<uint64_t>(p.parentFamily)));
            if (r.Chance(100)) w_.Line(2, "PEDI", r.Pick(kPedigrees));
            if (r.Chance(10)) Citation(r, 2, p.birthYear);
        }
        if (p.adoptiveFamily >= 0) {
            w_.Line(1, "FAMC", Ref('F', static_cast<uint64_t>(p.adoptiveFamily)));
            w_.Line(2, "PEDI", "adopted");
            if (r.Chance(100)) w_.Line(2, "NOTE", "Adopted after the death of the parents.");
        }
        // One FAMS per family the person is a spouse in.
        for (int32_t f : p.spouseFamilies) w_.Line(1, "FAMS", Ref('F', static_cast<uint64_t>(f)));
        if (r.Chance(10) && pop_.people.size() > 1) {
            w_.Line(1, "ASSO", Ref('I', r.Below(static_cast<uint32_t>(pop_.people.size()))));
            w_.Line(2, "RELA", r.Pick(kRelations));
        }
        // 15% get notes, and 15% of those get two: about 12.75% one and 2.25% two.
        uint32_t notes = r.Chance(150) ? (r.Chance(150) ? 2 : 1) : 0;
        for (uint32_t k = 0; k < notes; ++k) Note(r, 1);
        // 25% get 1..3 record-level citations.
        uint32_t citations = r.Chance(250) ? r.Range(1, 3) : 0;
        for (uint32_t k = 0; k < citations; ++k) Citation(r, 1, p.birthYear);
        if (r.Chance(20)) {
            w_.Line(1, "OBJE");
            w_.Line(2, "FORM", "jpeg");
            w_.Line(2, "FILE", "photos/" + Id('I', i) + ".jpg");
            w_.Line(2, "TITL", "Portrait");
        }
        if (r.Chance(5)) {
            // A 5.5.1 fact that a 5.5 reader does not know.
            w_.Line(1, "FACT", "Played the church organ");
            w_.Line(2, "TYPE", "Hobby");
        }
        if (r.Chance(200)) w_.Line(1, "REFN", Num(r.Below(99999) + 1));
        if (r.Chance(300)) w_.Line(1, "RIN", Num(i + 1));
        if (r.Chance(200)) w_.Line(1, "_UID", Hex(r));
        if (r.Chance(500)) Change(r);
    }

    // Two 64-bit draws printed as 32 uppercase hex digits; 40 bytes hold them and the terminator.
    static std::string Hex(Rng& r)
    {
        char buf[40];
        unsigned long long hi = r.Next(), lo = r.Next();
        std::snprintf(buf, sizeof buf, "%016llX%016llX", hi, lo);
        return buf;
    }

    // Writes one FAM record from the family's partners and children, with events drawn from a
    // stream seeded by kind 3 and the index.
    void FamilyRecord(size_t i)
    {
        const Family& f = pop_.families[i];
        Rng r(Mix(opt_.seed, 3, i));
        w_.Record(Id('F', i), "FAM");
        if (f.husband >= 0) w_.Line(1, "HUSB", Ref('I', static_cast<uint64_t>(f.husband)));
        if (f.wife >= 0) w_.Line(1, "WIFE", Ref('I', static_cast<uint64_t>(f.wife)));
        // Adopted children are listed here too, after the birth children.
        for (int32_t c : f.children) w_.Line(1, "CHIL", Ref('I', static_cast<uint64_t>(c)));
        // The count includes adopted children.
        if (r.Chance(50)) w_.Line(1, "NCHI", Num(f.children.size()));
        if (r.Chance(20)) {
            w_.Line(1, "ENGA");
            w_.Line(2, "DATE", Date(r, f.marriageYear));
        }
        if (r.Chance(10)) {
            w_.Line(1, "MARB");
            w_.Line(2, "DATE", Date(r, f.marriageYear));
            w_.Line(2, "PLAC", PlaceText(r, RandomPlace(r)));
        }
        // Only families with a husband get a MARR event.
        if (f.husband >= 0 && r.Chance(820)) {
            w_.Line(1, "MARR");
            if (r.Chance(30)) w_.Line(2, "TYPE", "Religious");
            if (r.Chance(900)) w_.Line(2, "DATE", Date(r, f.marriageYear));
            if (r.Chance(750)) w_.Line(2, "PLAC", PlaceText(r, RandomPlace(r)));
            if (r.Chance(100)) {
                w_.Line(2, "HUSB");
                // Ages come from the marriage year minus each partner's birth year.
                w_.Line(3, "AGE", Num(static_cast<uint64_t>(f.marriageYear - pop_.people[f.husband].birthYear)) + "y");
                if (f.wife >= 0) {
                    w_.Line(2, "WIFE");
                    w_.Line(3, "AGE", Num(static_cast<uint64_t>(std::max(0, f.marriageYear - pop_.people[f.wife].birthYear))) + "y");
                }
            }
            if (r.Chance(300)) Citation(r, 2, f.marriageYear);
            if (r.Chance(40)) Note(r, 2);
        }
        if (r.Chance(10)) {
            w_.Line(1, "MARL");
            w_.Line(2, "DATE", Date(r, f.marriageYear));
        }
        // DIV is written for every family built as divorced.
        if (f.divorced) {
            w_.Line(1, "DIV");
            if (r.Chance(700)) w_.Line(2, "DATE", Date(r, f.marriageYear + r.Range(2, 20)));
            if (r.Chance(100)) w_.Line(1, "DIVF", "Y");
        }
        if (r.Chance(5)) w_.Line(1, "ANUL", "Y");
        if (r.Chance(20)) {
            w_.Line(1, "EVEN");
            w_.Line(2, "TYPE", "Separation");
            w_.Line(2, "DATE", Date(r, f.marriageYear + r.Range(1, 15)));
        }
        if (r.Chance(40)) Lds(r, "SLGS", f.marriageYear + r.Range(0, 30), -1);
        if (r.Chance(60)) Note(r, 1);
        if (r.Chance(120)) Citation(r, 1, f.marriageYear);
        if (r.Chance(30)) w_.Line(1, "_MSTAT", f.divorced ? "Divorced" : "Married");
        if (r.Chance(100)) w_.Line(1, "REFN", "F" + Num(r.Below(99999) + 1));
        if (r.Chance(200)) w_.Line(1, "RIN", Num(i + 1));
        if (r.Chance(400)) Change(r);
    }

    // Writes note record i; the text is 60..700 characters, or up to 2500 when i % 17 is 3 (i = 3,
    // 20, 37, ...).
    void NoteRecord(uint32_t i)
    {
        Rng r(Mix(opt_.seed, 4, i));
        std::string text = Sentences(r, 60, i % 17 == 3 ? 2500 : 700, true);
        // 10% write an empty NOTE line with the text entirely on level 1 CONC/CONT lines; the rest
        // start the text on the record line.
        if (r.Chance(100)) {
            w_.Record(Id('N', i), "NOTE");
            w_.Text(1, "CONC", text, r, 1);
        } else {
            w_.Text(0, "NOTE", text, r, 1, Id('N', i));
        }
        if (r.Chance(100)) {
            w_.Line(1, "SOUR", Ref('S', r.Below(sources_)));
            w_.Line(2, "PAGE", "p. " + Num(r.Below(300) + 1));
        }
        if (r.Chance(200)) w_.Line(1, "RIN", Num(i + 1));
        if (r.Chance(300)) Change(r);
    }

    // Expands % codes in pattern; %T, %C and %N all use the one place drawn at the start, while
    // each %S draws a new surname.
    std::string Fill(const char* pattern, Rng& r)
    {
        const Place& p = RandomPlace(r);
        std::string s;
        for (const char* c = pattern; *c; ++c) {
            // A '%' at the end of the pattern is copied as is.
            if (*c != '%' || !c[1]) {
                s += *c;
                continue;
            }
            switch (*++c) {
            case 'T': s += p.town; break;
            case 'C': s += p.county; break;
            case 'N': s += p.country; break;
            case 'S': s += r.Pick(kSurnames); break;
            // Census-style year: 1790 + 10 × 1..14 + 1, giving 1801..1931.
            case 'Y': s += Num(static_cast<uint64_t>(1790 + 10 * r.Range(1, 14)) + 1); break;
            // An unknown code writes its letter without the '%'.
            default: s += *c;
            }
        }
        return s;
    }

    // Writes source record i from a stream seeded by kind 5, with optional author, publication,
    // data, text and repository parts.
    void SourceRecord(uint32_t i)
    {
        Rng r(Mix(opt_.seed, 5, i));
        w_.Record(Id('S', i), "SOUR");
        std::string title = Fill(r.Pick(kSourceKinds), r);
        // The long tail pushes the title past 200 bytes so TITL needs CONC lines.
        if (r.Chance(100)) title += ", with an index of names compiled from the original registers and the bishop's transcripts held at the diocesan record office, together with notes on the families of the parish";
        w_.Text(1, "TITL", title, r);
        // Abbreviation of at most 20 bytes, cut on a character boundary.
        if (r.Chance(300)) w_.Line(1, "ABBR", Prefix(title, 20));
        if (r.Chance(700)) {
            std::string author;
            if (r.Chance(500)) {
                author = r.Pick(kMaleNames);
                author += ' ';
                author += r.Pick(kSurnames);
            } else {
                author = Fill("Church of England. %T parish", r);
            }
            w_.Line(1, "AUTH", author);
        }
        if (r.Chance(500)) w_.Line(1, "PUBL", r.Pick(kPublishers));
        if (r.Chance(400)) {
            int from = r.Range(1600, 1900);
            w_.Line(1, "DATA");
            w_.Line(2, "EVEN", r.Chance(500) ? "BIRT, MARR, DEAT" : "CENS");
            // The data range spans 5..80 years from a start year of 1600..1900.
            w_.Line(3, "DATE", "FROM " + Num(static_cast<uint64_t>(from)) + " TO " + Num(static_cast<uint64_t>(from + r.Range(5, 80))));
            w_.Line(3, "PLAC", PlaceText(r, RandomPlace(r)));
            if (r.Chance(600)) w_.Line(2, "AGNC", Fill("%T parish clerk", r));
        }
        if (r.Chance(350)) w_.Text(1, "TEXT", Sentences(r, 60, r.Chance(300) ? 1200 : 400, true), r);
        if (r.Chance(750)) {
            if (r.Chance(50)) {
                // 5% give the repository as free text instead of a pointer.
                w_.Line(1, "REPO", "Held by a cousin in " + std::string(RandomPlace(r).town));
            } else {
                w_.Line(1, "REPO", Ref('R', r.Below(repositories_)));
                if (r.Chance(700)) {
                    std::string caln = Num(r.Below(999));
                    caln += "." + Num(r.Below(99));
                    // Example: 123.45 Mü, with the surname cut to 3 bytes by Prefix.
                    caln += " " + Prefix(r.Pick(kSurnames), 3);
                    w_.Line(2, "CALN", caln);
                    if (r.Chance(600)) w_.Line(3, "MEDI", r.Chance(500) ? "Book" : "Microfilm");
                }
            }
        }
        if (r.Chance(150)) Note(r, 1);
        if (r.Chance(100)) w_.Line(1, "_MEDI", "Book");
        if (r.Chance(300)) w_.Line(1, "REFN", "SRC" + Num(i + 1));
        if (r.Chance(300)) Change(r);
    }

    // Writes repository record i; the address and the name each draw their own place, so the towns
    // may differ.
    void RepositoryRecord(uint32_t i)
    {
        Rng r(Mix(opt_.seed, 6, i));
        const Place& p = RandomPlace(r);
        w_.Record(Id('R', i), "REPO");
        std::string name = Fill(r.Pick(kRepoKinds), r);
        w_.Line(1, "NAME", name);
        Address(r, 1, p, r.Chance(600));
        if (r.Chance(300)) w_.Line(1, "_EMAIL", "archives" + Num(i + 1) + "@example.org");
        if (r.Chance(200)) Note(r, 1);
        if (r.Chance(300)) Change(r);
    }

    // One fixed media record with id O1.
    void MediaRecord()
    {
        w_.Record("O1", "OBJE");
        w_.Line(1, "FORM", "jpeg");
        w_.Line(1, "TITL", "Family group, about 1900");
        w_.Line(1, "FILE", "photos/group.jpg");
    }

    const GeneratorOptions& opt_;
    Writer w_;
    Population pop_;
    // Set once in the constructor from the people count; pointer draws use them as upper bounds.
    uint32_t sources_ = 0;
    uint32_t repositories_ = 0;
    uint32_t notes_ = 0;
};

}    // namespace

// Public wrapper around AppendEncoded for a whole string.
std::string EncodeText(std::string_view utf8, GedcomCharset charset)
{
    std::string out;
    AppendEncoded(out, utf8, charset);
    return out;
}

// Case-insensitive for ASCII letters; UTF8 is accepted as well as UTF-8. On false, *charset is
// left unchanged.
bool ParseCharset(std::string_view text, GedcomCharset* charset)
{
    std::string t(text);
    for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (t == "ANSEL") *charset = GedcomCharset::Ansel;
    else if (t == "UTF-8" || t == "UTF8") *charset = GedcomCharset::Utf8;
    else if (t == "ASCII") *charset = GedcomCharset::Ascii;
    else return false;
    return true;
}

// A value outside the three known charsets falls through to "ANSEL".
const char* CharsetName(GedcomCharset charset)
{
    switch (charset) {
    case GedcomCharset::Ansel: return "ANSEL";
    case GedcomCharset::Utf8: return "UTF-8";
    case GedcomCharset::Ascii: return "ASCII";
    }
    return "ANSEL";
}

// Builds the whole population in memory, then writes the file; returns false if any write fell
// short.
bool GenerateGedcom(const GeneratorOptions& options, std::FILE* out, GeneratorStats* stats)
{
    Generator g(options, out);
    return g.Run(stats);
}
