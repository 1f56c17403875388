// gen_cr: writes a synthetic cited-reference table (a DBF file with a character
// field CR and a numeric field RPY) for demos, tests and benchmarks.
//
// The data imitates what a citation database exports: a pool of distinct
// references ("SURNAME I, YEAR, JOURNAL, Vnn, Pnnn, DOI ...") drawn with a
// Zipf-like frequency, so a few references are cited very often and most only
// once or twice. Each citation may spell its reference in another letter case
// or with extra trailing blanks (which the blank-padded field makes identical),
// and now and then carries a year one off from the reference's own. Records can
// be marked deleted. The output depends only on the options: the same seed gives
// the same bytes (the header date is fixed unless --today is given).
//
// With --wos-export it writes, instead of a table, a Web of Science plain-text
// export of citing records, each citing --refs-per-record references drawn the
// same way. Citing record i depends only on the seed and i, so exports made
// with overlapping --first-citing ranges share records, as overlapping
// downloads do.
//
// The DBF bytes are written here directly so the tool depends on nothing else.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/coding.h"

namespace {

struct Options {
  std::string out = "cr.dbf";
  uint64_t records = 1000;
  int width = 254;            // CR length
  int firstYear = 1900;
  int yearCount = 125;
  uint64_t distinct = 0;      // size of the reference pool; 0: records / 2 + 1
  double zipf = 1.0;          // exponent of the frequency law
  double caseVariants = 0.25; // share of citations spelled in another case
  double blankVariants = 0.1; // share with extra trailing blanks
  double yearDrift = 0.02;    // share whose year is one off the reference's year
  double blankYears = 0.0;    // share with a blank RPY
  double deleted = 0.0;       // share of records marked deleted
  uint64_t seed = 1;
  char rpyType = 'N';
  int rpyWidth = 4;
  int rpyDecimals = 0;
  bool extraFields = false;   // add UT C 15 before CR and PY N 4 after RPY
  int citingSpan = 10;        // PY: the reference's year plus 0 .. span - 1
  bool today = false;
  bool wosExport = false;
  uint64_t citing = 100;         // citing records of an export
  uint64_t refsPerRecord = 40;
  uint64_t firstCiting = 0;      // index of the export's first citing record
};

// splitmix64: small, fast and good enough for synthetic data.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  bool chance(double p) { return unit() < p; }
};

constexpr const char* kSyllables[] = {"ab", "al", "an", "ar", "ba", "be", "bo", "ca", "ch", "de",
                                      "do", "el", "en", "er", "fa", "fi", "ga", "ha", "he", "in",
                                      "jo", "ka", "ki", "la", "le", "li", "lo", "ma", "me", "mi",
                                      "mo", "na", "ne", "ni", "no", "or", "pa", "pe", "ra", "re",
                                      "ri", "ro", "sa", "se", "si", "so", "ta", "te", "ti", "to",
                                      "un", "va", "ve", "wa", "we", "yo", "za", "zu", "st", "sch"};
constexpr const char* kJournals[] = {
    "NATURE", "SCIENCE", "CELL", "LANCET", "PHYS REV LETT", "J AM CHEM SOC", "P NATL ACAD SCI USA",
    "NEW ENGL J MED", "J BIOL CHEM", "ANGEW CHEM INT EDIT", "ASTROPHYS J", "J APPL PHYS",
    "SCIENTOMETRICS", "J AM SOC INF SCI TEC", "RES POLICY", "J INFORMETR", "AM ECON REV",
    "Q J ECON", "ECONOMETRICA", "J FINANC", "PSYCHOL BULL", "J PERS SOC PSYCHOL", "BRAIN",
    "NEURON", "IEEE T PATTERN ANAL", "COMMUN ACM", "J MOL BIOL", "BIOCHEMISTRY-US",
    "ANN MATH", "INVENT MATH", "J CHEM PHYS", "MACROMOLECULES", "LANGMUIR", "BLOOD",
    "CANCER RES", "JAMA-J AM MED ASSOC", "BRIT MED J", "ECOLOGY", "AM NAT", "EVOLUTION"};

std::string surname(Random& r) {
  std::string s;
  int parts = 2 + static_cast<int>(r.below(3));
  for (int i = 0; i < parts; ++i) s += kSyllables[r.below(std::size(kSyllables))];
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A generator of its own for pool entry k, so the pool needs no storage. The
// multiplier differs from the generator's increment, so the streams of
// neighbouring entries do not overlap.
Random forEntry(uint64_t seed, uint64_t k, uint64_t salt) {
  Random r((seed * 0x2545F4914F6CDD1DULL) ^ ((k * 4 + salt) * 0xD1B54A32D192ED03ULL));
  r.next();
  return r;
}

// The text of reference k: deterministic in (seed, k).
std::string referenceText(uint64_t seed, uint64_t k, int year, int width) {
  Random r = forEntry(seed, k, 1);
  std::string t = surname(r);
  t += ' ';
  t += static_cast<char>('A' + r.below(26));
  if (r.chance(0.5)) t += static_cast<char>('A' + r.below(26));
  t += ", " + std::to_string(year) + ", " + kJournals[r.below(std::size(kJournals))];
  t += ", V" + std::to_string(1 + r.below(400)) + ", P" + std::to_string(1 + r.below(3000));
  if (r.chance(0.6)) {  // a DOI makes many texts long, some longer than 160
    t += ", DOI 10." + std::to_string(1000 + r.below(9000)) + "/";
    int extra = 8 + static_cast<int>(r.below(120));
    for (int i = 0; i < extra; ++i) {
      uint64_t c = r.below(38);
      t += c < 26 ? static_cast<char>('A' + c) : c < 36 ? static_cast<char>('0' + (c - 26)) : c == 36 ? '.' : '-';
    }
  }
  if (static_cast<int>(t.size()) > width) t.resize(width);
  return t;
}

// The natural spelling mixes cases a little, as exported records do.
std::string naturalCase(std::string t, uint64_t k) {
  if (k % 3 == 0) {
    bool start = true;
    for (char& c : t) {
      unsigned char u = static_cast<unsigned char>(c);
      if (std::isalpha(u)) {
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = false;
      } else {
        start = true;
      }
    }
  }
  return t;
}

int referenceYear(Random& r, const Options& o) {
  // More recent years are cited more: the density grows linearly over the range.
  double u = std::sqrt(r.unit());
  int y = o.firstYear + static_cast<int>(u * o.yearCount);
  return std::min(y, o.firstYear + o.yearCount - 1);
}

struct Field {
  std::string name;
  char type;
  int length;
  int decimals;
};

void put16(unsigned char* p, unsigned v) { rankfreq::runtime::writeLe16(p, static_cast<uint16_t>(v)); }
void put32(unsigned char* p, uint32_t v) { rankfreq::runtime::writeLe32(p, v); }

std::vector<unsigned char> header(const std::vector<Field>& fields, uint32_t count, int recordLength,
                                  bool today) {
  size_t headerLength = 32 + 32 * fields.size() + 2;
  std::vector<unsigned char> h(headerLength, 0);
  h[0] = 0x03;
  int year = 2026, month = 1, day = 1;
  if (today) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  h[1] = static_cast<unsigned char>((year - 1900) & 0xFF);
  h[2] = static_cast<unsigned char>(month);
  h[3] = static_cast<unsigned char>(day);
  put32(&h[4], count);
  put16(&h[8], static_cast<unsigned>(headerLength));
  put16(&h[10], static_cast<unsigned>(recordLength));
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = &h[32 + 32 * i];
    std::memcpy(d, fields[i].name.data(), std::min<size_t>(10, fields[i].name.size()));
    d[11] = static_cast<unsigned char>(fields[i].type);
    if (fields[i].type == 'C') {
      put16(&d[16], static_cast<unsigned>(fields[i].length));
    } else {
      d[16] = static_cast<unsigned char>(fields[i].length);
      d[17] = static_cast<unsigned char>(fields[i].decimals);
    }
  }
  h[headerLength - 2] = 0x0D;
  h[headerLength - 1] = 0x00;
  return h;
}

// Right-aligned decimal text of exactly `width` characters, or asterisks.
void putNumber(char* out, int width, int decimals, double value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  if (n != width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  std::memcpy(out, buf, static_cast<size_t>(width));
}

[[noreturn]] void usage(int status) {
  std::fprintf(status ? stderr : stdout,
               "usage: gen_cr [options]\n"
               "  --out FILE            output table (default cr.dbf)\n"
               "  --records N           number of citation records (default 1000)\n"
               "  --width W             length of the CR field, 1..65535 (default 254)\n"
               "  --first-year Y        first publication year (default 1900)\n"
               "  --years K             number of distinct years (default 125)\n"
               "  --distinct D          size of the reference pool (default records/2+1)\n"
               "  --zipf S              exponent of the frequency law (default 1.0)\n"
               "  --case-variants P     share spelled in another letter case (default 0.25)\n"
               "  --blank-variants P    share with extra trailing blanks (default 0.1)\n"
               "  --year-drift P        share whose year is one off (default 0.02)\n"
               "  --blank-years P       share with a blank RPY (default 0)\n"
               "  --deleted P           share of records marked deleted (default 0)\n"
               "  --seed N              random seed (default 1)\n"
               "  --rpy TYPE,W,D        type (N or F), width and decimals of RPY (default N,4,0)\n"
               "  --extra-fields        add UT C 15 before CR and PY N 4 after RPY\n"
               "  --citing-span K       PY spreads over K years from the reference's year (default 10)\n"
               "  --today               stamp the header with today's date (default 2026-01-01)\n"
               "  --wos-export          write a Web of Science plain-text export instead\n"
               "  --citing N            citing records of the export (default 100)\n"
               "  --refs-per-record K   references of each citing record (default 40)\n"
               "  --first-citing I      index of the first citing record (default 0)\n");
  std::exit(status);
}

[[noreturn]] void badOption(std::string_view option, std::string_view value) {
  std::fprintf(stderr, "gen_cr: bad value '%.*s' for %.*s\n", static_cast<int>(value.size()), value.data(),
               static_cast<int>(option.size()), option.data());
  std::exit(2);
}

// Whole numbers and shares are checked in full: a typing error must not
// silently become 0.
long long wholeNumber(std::string_view option, const char* text) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') badOption(option, text);
  return v;
}
double realNumber(std::string_view option, const char* text) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v == v)) badOption(option, text);
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) badOption(a, "");
      return argv[++i];
    };
    auto whole = [&] { return wholeNumber(a, value()); };
    auto real = [&] { return realNumber(a, value()); };
    if (a == "--help" || a == "-h") usage(0);
    else if (a == "--out") o.out = value();
    else if (a == "--records") { long long v = whole(); if (v < 0) badOption(a, argv[i]); o.records = static_cast<uint64_t>(v); }
    else if (a == "--width") o.width = static_cast<int>(whole());
    else if (a == "--first-year") o.firstYear = static_cast<int>(whole());
    else if (a == "--years") o.yearCount = static_cast<int>(whole());
    else if (a == "--distinct") { long long v = whole(); if (v < 0) badOption(a, argv[i]); o.distinct = static_cast<uint64_t>(v); }
    else if (a == "--zipf") o.zipf = real();
    else if (a == "--case-variants") o.caseVariants = real();
    else if (a == "--blank-variants") o.blankVariants = real();
    else if (a == "--year-drift") o.yearDrift = real();
    else if (a == "--blank-years") o.blankYears = real();
    else if (a == "--deleted") o.deleted = real();
    else if (a == "--seed") o.seed = static_cast<uint64_t>(whole());
    else if (a == "--rpy") {
      const char* v = value();
      char type = 0, rest = 0;
      int w = 0, d = 0;
      if (std::sscanf(v, "%c,%d,%d%c", &type, &w, &d, &rest) != 3) badOption(a, v);
      o.rpyType = type;
      o.rpyWidth = w;
      o.rpyDecimals = d;
    } else if (a == "--extra-fields") o.extraFields = true;
    else if (a == "--citing-span") { o.citingSpan = static_cast<int>(whole()); if (o.citingSpan < 1) badOption(a, argv[i]); }
    else if (a == "--today") o.today = true;
    else if (a == "--wos-export") o.wosExport = true;
    else if (a == "--citing") { long long v = whole(); if (v < 0) badOption(a, argv[i]); o.citing = static_cast<uint64_t>(v); }
    else if (a == "--refs-per-record") { long long v = whole(); if (v < 0) badOption(a, argv[i]); o.refsPerRecord = static_cast<uint64_t>(v); }
    else if (a == "--first-citing") { long long v = whole(); if (v < 0) badOption(a, argv[i]); o.firstCiting = static_cast<uint64_t>(v); }
    else {
      std::fprintf(stderr, "gen_cr: unknown option %s (see --help)\n", argv[i]);
      std::exit(2);
    }
  }
  bool rpyOk = (o.rpyType == 'N' || o.rpyType == 'F') && o.rpyWidth >= 1 && o.rpyWidth <= 20 &&
               o.rpyDecimals >= 0 && (o.rpyDecimals == 0 || o.rpyDecimals < o.rpyWidth - 1);
  if (o.width < 1 || o.width > 65535 || o.yearCount < 1 || o.records > 0xFFFFFFFFULL || !rpyOk) {
    std::fprintf(stderr, "gen_cr: option out of range\n");
    std::exit(2);
  }
  if (o.distinct == 0) o.distinct = (o.wosExport ? o.citing * o.refsPerRecord : o.records) / 2 + 1;
  return o;
}

// Draws a pool entry by the frequency law and gives its text and year.
struct Drawn {
  std::string text;
  int year;
};
Drawn drawReference(Random& rng, const Options& o, const std::vector<double>& cumulative, double total) {
  double pick = rng.unit() * total;
  uint64_t rank = static_cast<uint64_t>(
      std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
  if (rank >= o.distinct) rank = o.distinct - 1;
  // Scatter ranks over the pool so frequency and text order are unrelated.
  uint64_t k = (rank * 2654435761ULL) % (o.distinct * 4 + 1);
  Random refRandom = forEntry(o.seed, k, 2);
  int year = referenceYear(refRandom, o);
  return {naturalCase(referenceText(o.seed, k, year, o.width), k), year};
}

// One citing record after another, PT to ER. A few references carry no
// year, as personal communications do.
int writeWosExport(const Options& o, const std::vector<double>& cumulative, double total) {
  std::FILE* f = std::fopen(o.out.c_str(), "wb");
  if (!f) {
    std::perror(o.out.c_str());
    return 1;
  }
  std::string out = "FN synthetic Web of Science export\nVR 1.0\n";
  for (uint64_t i = o.firstCiting; i < o.firstCiting + o.citing; ++i) {
    Random rng = forEntry(o.seed, i, 3);
    Random names = forEntry(o.seed, i, 0);
    const std::string author = surname(names);
    out += "PT J\nAU " + author + ", " + static_cast<char>('A' + names.below(26)) + "\n";
    out += "TI Synthetic citing record " + std::to_string(i) + "\n";
    out += std::string("SO ") + kJournals[names.below(std::size(kJournals))] + "\n";
    for (uint64_t r = 0; r < o.refsPerRecord; ++r) {
      Drawn d = drawReference(rng, o, cumulative, total);
      if (rng.chance(0.02)) d.text = surname(rng) + " " + static_cast<char>('A' + rng.below(26)) + ", PERSONAL COMMUNICATION";
      out += (r == 0 ? "CR " : "   ") + d.text + "\n";
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "NR %llu\nPY %d\nUT WOS:%015llu\nER\n\n",
                  static_cast<unsigned long long>(o.refsPerRecord),
                  o.firstYear + o.yearCount + static_cast<int>(rng.below(5)), static_cast<unsigned long long>(i + 1));
    out += tail;
    if (out.size() >= (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  out += "EF\n";
  std::fwrite(out.data(), 1, out.size(), f);
  if (std::fclose(f) != 0) {
    std::perror(o.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);

  std::vector<Field> fields;
  if (o.extraFields) fields.push_back({"UT", 'C', 15, 0});
  fields.push_back({"CR", 'C', o.width, 0});
  fields.push_back({"RPY", o.rpyType, o.rpyWidth, o.rpyDecimals});
  if (o.extraFields) fields.push_back({"PY", 'N', 4, 0});
  int recordLength = 1;
  for (const Field& f : fields) recordLength += f.length;
  if (recordLength > 65535) {
    std::fprintf(stderr, "gen_cr: record longer than 65535 bytes\n");
    return 2;
  }

  // Cumulative weights of the Zipf-like law over the pool ranks.
  std::vector<double> cumulative(o.distinct);
  double total = 0;
  for (uint64_t r = 0; r < o.distinct; ++r) {
    total += 1.0 / std::pow(static_cast<double>(r + 1), o.zipf);
    cumulative[r] = total;
  }
  if (o.wosExport) return writeWosExport(o, cumulative, total);

  std::FILE* f = std::fopen(o.out.c_str(), "wb");
  if (!f) {
    std::perror(o.out.c_str());
    return 1;
  }
  std::vector<unsigned char> h =
      header(fields, static_cast<uint32_t>(o.records), recordLength, o.today);
  std::fwrite(h.data(), 1, h.size(), f);

  Random rng(o.seed);
  std::vector<char> record(static_cast<size_t>(recordLength));
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  for (uint64_t i = 0; i < o.records; ++i) {
    Drawn drawn = drawReference(rng, o, cumulative, total);
    std::string& text = drawn.text;
    const int year = drawn.year;
    if (rng.chance(o.caseVariants)) {
      bool upper = rng.chance(0.5);
      for (char& c : text)
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    }
    if (rng.chance(o.blankVariants)) text.append(1 + rng.below(3), ' ');
    if (static_cast<int>(text.size()) > o.width) text.resize(o.width);

    int citedYear = year;
    if (rng.chance(o.yearDrift)) citedYear += rng.chance(0.5) ? 1 : -1;
    bool blankYear = rng.chance(o.blankYears);
    bool isDeleted = rng.chance(o.deleted);

    std::memset(record.data(), ' ', record.size());
    char* p = record.data();
    p[0] = isDeleted ? '*' : ' ';
    ++p;
    if (o.extraFields) {
      char ut[32];
      std::snprintf(ut, sizeof ut, "%015llu", static_cast<unsigned long long>(100000000 + i / 7));
      std::memcpy(p, ut, 15);
      p += 15;
    }
    std::memcpy(p, text.data(), text.size());
    p += o.width;
    if (!blankYear) putNumber(p, o.rpyWidth, o.rpyDecimals, citedYear);
    p += o.rpyWidth;
    if (o.extraFields) putNumber(p, 4, 0, static_cast<double>(year + static_cast<int>(rng.below(static_cast<uint64_t>(o.citingSpan)))));
    buffer.insert(buffer.end(), record.begin(), record.end());
    if (buffer.size() >= (1u << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), f);
      buffer.clear();
    }
  }
  buffer.push_back(0x1A);
  std::fwrite(buffer.data(), 1, buffer.size(), f);
  if (std::fclose(f) != 0) {
    std::perror(o.out.c_str());
    return 1;
  }
  return 0;
}
