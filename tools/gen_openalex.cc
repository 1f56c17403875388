// Writes OpenAlex works as JSON Lines to standard output, shaped and sized
// like the works of the OpenAlex snapshot (ids, DOI, title, locations,
// authorships with institutions, topics, an abstract inverted index, counts
// by year, referenced and related works): about 4.5 KB of JSON each.
//
// Work number k has the id W(1000000000 + k). The works written are numbers
// first .. first + count - 1. Each cites `refs` works: with probability
// `found` one of the numbers 0 .. universe - 1 (skewed towards low numbers,
// as citations are), else a number from 500000000 up that no lookup holds.
// The same seed and numbers give the same bytes.
//
// usage: gen_openalex --first N --count N [--refs 30] [--universe 1000000]
//                     [--found 0.9] [--seed 1]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: small, fast, and the same on every host.
struct Random {
  uint64_t state;
  // Advances the state by a fixed odd step and scrambles a copy of it, so the whole generator is
  // one 64-bit word. Two generators with equal state give equal streams, which is what makes a
  // work reproducible.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
  // lies in [0, 1) and never reaches 1.
  double unit() { return double(next() >> 11) / double(1ULL << 53); }
  // Returns 0 to n - 1. n must not be zero, as the modulo would then be undefined; main refuses a
  // zero universe for this reason.
  uint64_t below(uint64_t n) { return next() % n; }
};

constexpr uint64_t kIdBase = 1000000000;
// Separates cited numbers that resolve from those that don't. This holds only while the works
// written, and the universe, stay below this number.
constexpr uint64_t kMissingBase = 500000000;

// Entries of these tables are pasted between JSON quotes with no escaping, so none may contain a
// double quote, a backslash or a control character.
const char* const kGiven[] = {"Mário Jorge", "R.J.", "E. O.", "Karl-Göran", "Anna", "Wei", "Jean-Luc", "Olga",
                              "Hiroshi", "Fatima", "Lars", "Priya", "Juan Carlos", "Éva", "Thomas", "Sara"};
const char* const kSurname[] = {"Cardoso de Mendonça", "Harper", "Wilson", "Mäler", "Schmidt", "Zhang", "Picard",
                                "Ivanova", "Tanaka", "Haddad", "Nilsson", "Sharma", "García López", "Kovács",
                                "van der Waals", "Rossi"};
const char* const kInstitution[] = {"University of Oxford", "Max Planck Society", "Tsinghua University",
                                    "Universidade de São Paulo", "Stockholm University", "ETH Zurich",
                                    "University of Tokyo", "Centre National de la Recherche Scientifique"};
// Runs parallel to kInstitution: the same index gives an institution and its country, so both
// tables must keep the same order and length.
const char* const kCountry[] = {"GB", "DE", "CN", "BR", "SE", "CH", "JP", "FR"};
const char* const kSource[] = {"Nature", "Science", "Ecological Economics", "Physical Review Letters",
                               "Journal of Informetrics", "Scientometrics", "PLoS ONE", "The Lancet"};
// Besides supplying random words, each entry becomes a key of the abstract's inverted index, so
// entries must stay distinct or the JSON object would repeat a key.
const char* const kWord[] = {"the",     "of",       "and",       "citation", "analysis", "we",        "show",
                             "that",    "network",  "model",     "data",     "results",  "in",        "a",
                             "is",      "for",      "with",      "growth",   "field",    "research",  "method",
                             "novel",   "evidence", "structure", "time",     "science",  "impact",    "measure",
                             "spectra", "year",     "journal",   "author",   "index",    "reference", "study"};
const char* const kTopic[] = {"Scientometrics and bibliometrics research", "Ecology and Environmental Science",
                              "Statistical Mechanics of Networks", "Economic Growth and Development",
                              "Quantum Many-Body Systems", "Public Health Epidemiology"};

// N is deduced from the array itself, so a longer table is used in full without other changes,
// though its new length alters which entries existing seeds select.
template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(N)];
}

// Both branches take exactly two draws, so changing `found` or `universe` doesn't shift the random
// stream for the fields written after the references.
uint64_t citedNumber(Random& r, uint64_t universe, double found) {
  if (r.unit() < found) {
    // Skewed: low numbers are cited far more often.
    const double u = r.unit();
    // Cubing u pulls values towards zero: with a universe of 1000000, u = 0.5 gives 125000 and u =
    // 0.1 about 1000, so half of these citations fall in the lowest eighth. The min keeps rounding
    // in the double product from yielding `universe` itself.
    return std::min<uint64_t>(universe - 1, uint64_t(double(universe) * u * u * u));
  }
  return kMissingBase + r.below(universe * 4 + 1);
}

// Appends one complete JSON line to `out` without clearing it, so the caller can batch several
// works before writing.
void work(std::string& out, uint64_t number, int refs, uint64_t universe, double found, uint64_t seed) {
  // Each work gets its own generator, seeded from its number, so its bytes don't depend on
  // `first`, `count` or the works before it. The multiplier exceeds 10^12, which keeps ordinary
  // work numbers under different seeds from sharing a state. Adding, removing or reordering a draw
  // below changes the fields that follow it.
  Random r{seed * 0x100000001B3ULL + number};
  const uint64_t id = kIdBase + number;
  const int year = 1950 + int(r.below(75));
  char buffer[512];
  auto add = [&out](const char* text) { out += text; };
  // Each formatted piece must fit in 511 bytes, since snprintf cuts longer text and the JSON would
  // break; this is why the record is built in pieces. Arguments pass through C varargs, hence the
  // casts to the exact type %llu expects.
  auto addf = [&](const char* format, auto... values) {
    std::snprintf(buffer, sizeof buffer, format, values...);
    out += buffer;
  };
  addf("{\"id\":\"https://openalex.org/W%llu\",", (unsigned long long)id);
  // The prefix always has four digits: work 12345 gives 1000 + 3345, so 10.4345/GEN.12345. The
  // number in the suffix keeps DOIs distinct. The same expression recurs in `ids` and
  // `primary_location` and must match there.
  addf("\"doi\":\"https://doi.org/10.%llu/GEN.%llu\",", (unsigned long long)(1000 + number % 9000),
       (unsigned long long)number);
  addf("\"title\":\"A study of %s %s in %s %s\",", pick(r, kWord), pick(r, kWord), pick(r, kWord), pick(r, kWord));
  addf("\"display_name\":\"A study of %s %s\",", pick(r, kWord), pick(r, kWord));
  // Days stop at 28 so that the date is valid in every month, February included.
  addf("\"publication_year\":%d,\"publication_date\":\"%d-%02d-%02d\",", year, year, 1 + int(r.below(12)),
       1 + int(r.below(28)));
  addf("\"ids\":{\"openalex\":\"https://openalex.org/W%llu\",\"doi\":\"https://doi.org/10.%llu/GEN.%llu\","
       "\"mag\":\"%llu\"},",
       (unsigned long long)id, (unsigned long long)(1000 + number % 9000), (unsigned long long)number,
       (unsigned long long)(r.next() % 4000000000ULL));
  add("\"language\":\"en\",");
  // Drawn once and kept, because the name appears both as the source's display name and as the raw
  // source name.
  const char* source = pick(r, kSource);
  addf("\"primary_location\":{\"is_oa\":false,\"landing_page_url\":\"https://doi.org/10.%llu/GEN.%llu\","
       "\"pdf_url\":null,\"source\":{\"id\":\"https://openalex.org/S%llu\",\"display_name\":\"%s\","
       "\"issn_l\":\"%04llu-%04llu\",\"issn\":[\"%04llu-%04llu\"],\"is_oa\":false,\"is_in_doaj\":false,"
       "\"host_organization\":\"https://openalex.org/P4310320990\",\"type\":\"journal\"},"
       "\"license\":null,\"version\":\"publishedVersion\",\"raw_source_name\":\"%s\"},",
       (unsigned long long)(1000 + number % 9000), (unsigned long long)number,
       (unsigned long long)(r.next() % 100000000), source, (unsigned long long)r.below(10000),
       (unsigned long long)r.below(10000), (unsigned long long)r.below(10000), (unsigned long long)r.below(10000),
       source);
  add("\"type\":\"article\",\"type_crossref\":\"journal-article\",\"indexed_in\":[\"crossref\"],");
  add("\"open_access\":{\"is_oa\":false,\"oa_status\":\"closed\",\"oa_url\":null,\"any_repository_has_fulltext\":false},");
  add("\"authorships\":[");
  const int authors = 1 + int(r.below(4));
  for (int a = 0; a < authors; ++a) {
    const char* given = pick(r, kGiven);
    const char* surname = pick(r, kSurname);
    // The index is kept rather than a name, since the id, name and country all derive from it; the
    // bound 8 must match the length of both tables.
    const int institution = int(r.below(8));
    // Testing for index 0 first makes a sole author "first" rather than "last"; three authors give
    // first, middle, last.
    addf("%s{\"author_position\":\"%s\",\"author\":{\"id\":\"https://openalex.org/A%llu\",\"display_name\":\"%s "
         "%s\",\"orcid\":null},",
         a == 0 ? "" : ",", a == 0 ? "first" : (a == authors - 1 ? "last" : "middle"),
         (unsigned long long)(5000000000ULL + r.next() % 1000000000ULL), given, surname);
    addf("\"institutions\":[{\"id\":\"https://openalex.org/I%llu\",\"display_name\":\"%s\","
         "\"ror\":\"https://ror.org/0%llx\",\"country_code\":\"%s\",\"type\":\"education\","
         "\"lineage\":[\"https://openalex.org/I%llu\"]}],",
         (unsigned long long)(100000000ULL + institution), kInstitution[institution],
         (unsigned long long)(r.next() % 0xFFFFFFFULL), kCountry[institution],
         (unsigned long long)(100000000ULL + institution));
    addf("\"countries\":[\"%s\"],\"is_corresponding\":%s,\"raw_author_name\":\"%s %s\","
         "\"raw_affiliation_strings\":[\"Department of %s, %s\"]}",
         kCountry[institution], a == 0 ? "true" : "false", given, surname, pick(r, kWord), kInstitution[institution]);
  }
  add("],");
  addf("\"countries_distinct_count\":%d,\"institutions_distinct_count\":%d,", 1 + int(r.below(3)),
       1 + int(r.below(4)));
  addf("\"cited_by_count\":%d,", int(r.below(500)));
  // First pages run from 1 to 900 and last pages from 901 to 999, so a range never runs backwards.
  addf("\"biblio\":{\"volume\":\"%d\",\"issue\":\"%d\",\"first_page\":\"%d\",\"last_page\":\"%d\"},",
       1 + int(r.below(300)), 1 + int(r.below(12)), 1 + int(r.below(900)), 901 + int(r.below(99)));
  add("\"is_retracted\":false,\"is_paratext\":false,");
  add("\"topics\":[");
  for (int t = 0; t < 3; ++t) {
    // The score is four zero-padded digits after "0.", so a draw of 37 prints 0.0037.
    addf("%s{\"id\":\"https://openalex.org/T%d\",\"display_name\":\"%s\",\"score\":0.%04d,"
         "\"subfield\":{\"id\":\"https://openalex.org/subfields/%d\",\"display_name\":\"%s\"},"
         "\"field\":{\"id\":\"https://openalex.org/fields/%d\",\"display_name\":\"%s\"},"
         "\"domain\":{\"id\":\"https://openalex.org/domains/%d\",\"display_name\":\"%s\"}}",
         t == 0 ? "" : ",", 10000 + int(r.below(5000)), pick(r, kTopic), int(r.below(10000)), 1000 + int(r.below(900)),
         pick(r, kTopic), 10 + int(r.below(26)), pick(r, kTopic), 1 + int(r.below(4)), pick(r, kTopic));
  }
  add("],");
  addf("\"keywords\":[{\"id\":\"https://openalex.org/keywords/%s\",\"display_name\":\"%s\",\"score\":0.5}],",
       pick(r, kWord), pick(r, kWord));
  // The count is written before the list and must equal the number of loop passes; with refs at 0
  // the list is an empty array.
  addf("\"referenced_works_count\":%d,\"referenced_works\":[", refs);
  for (int k = 0; k < refs; ++k)
    addf("%s\"https://openalex.org/W%llu\"", k == 0 ? "" : ",",
         (unsigned long long)(kIdBase + citedNumber(r, universe, found)));
  add("],\"related_works\":[");
  // Related works are drawn evenly from the universe, with neither the skew nor the unresolvable
  // numbers of the references.
  for (int k = 0; k < 10; ++k)
    addf("%s\"https://openalex.org/W%llu\"", k == 0 ? "" : ",", (unsigned long long)(kIdBase + r.below(universe)));
  add("],");
  // 35 distinct words at about 120 positions.
  add("\"abstract_inverted_index\":{");
  const int words = int(sizeof kWord / sizeof kWord[0]);
  // Runs on across words, so no position is used twice: three uses of the first word and two of
  // the second give [0,1,2] and [3,4].
  int position = 0;
  for (int w = 0; w < words; ++w) {
    addf("%s\"%s\":[", w == 0 ? "" : ",", kWord[w]);
    const int uses = 1 + int(r.below(6));
    for (int u = 0; u < uses; ++u) addf("%s%d", u == 0 ? "" : ",", position++);
    add("]");
  }
  add("},");
  add("\"counts_by_year\":[");
  for (int y = 0; y < 8; ++y)
    addf("%s{\"year\":%d,\"cited_by_count\":%d}", y == 0 ? "" : ",", 2024 - y, int(r.below(40)));
  add("],");
  // The literal digits before %d keep the date well formed: months 01 to 09, days 10 to 19. The
  // closing newline ends the record, as JSON Lines requires.
  addf("\"updated_date\":\"2024-0%d-1%dT04:12:%02d.%06d\",\"created_date\":\"2016-06-24\"}\n", 1 + int(r.below(9)),
       int(r.below(10)), int(r.below(60)), int(r.below(1000000)));
}

}  // namespace

int main(int argc, char** argv) {
  // A count of zero doubles as "not given". strtoull returns 0 for text that isn't a number, so a
  // mistyped count also ends at the usage message.
  uint64_t first = 0, count = 0, universe = 1000000, seed = 1;
  int refs = 30;
  double found = 0.9;
  // Options are read as name and value pairs, and a repeated option takes its last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--first") first = std::strtoull(value, nullptr, 10);
    else if (option == "--count") count = std::strtoull(value, nullptr, 10);
    else if (option == "--refs") refs = std::atoi(value);
    else if (option == "--universe") universe = std::strtoull(value, nullptr, 10);
    else if (option == "--found") found = std::atof(value);
    else if (option == "--seed") seed = std::strtoull(value, nullptr, 10);
    else {
      std::fprintf(stderr, "gen_openalex: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (count == 0 || universe == 0) {
    std::fprintf(stderr,
                 "usage: gen_openalex --first N --count N [--refs 30] [--universe 1000000] [--found 0.9] "
                 "[--seed 1]\n");
    return 2;
  }
  std::string out;
  for (uint64_t k = first; k < first + count; ++k) {
    work(out, k, refs, universe, found, seed);
    // Output is handed over in batches of about 1 MiB, checked after each whole work, so memory
    // stays bounded however large the count is.
    if (out.size() >= (1 << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
      out.clear();
    }
  }
  // Writes what remains below the batch size; if nothing remains, zero bytes compare equal to zero
  // and this passes.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  // fwrite may only have filled the stdio buffer, so an error such as a full disk can first appear
  // at the flush. Write failures exit with 1, usage errors with 2.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
