// The join of cited keys and works: the first work met answers a key, each
// occurrence gets its answer in occurrence order, the bare identifiers left
// are listed once each in byte order, and small sort runs (spilled to the
// sort file and merged) give exactly what one run in memory gives.
#include "exchange/reference_resolution.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "io/test_settings.h"
#include "support/scratch_test.h"

namespace rankfreq::exchange {
namespace {

struct WorkIn {
  std::string idKey, doiKey, text;
  int year;
};
struct CitedIn {
  std::string key;
  bool bare;
  std::string fallback;
};
struct Answer {
  bool resolved;
  std::string text;
  int year;
  bool operator==(const Answer&) const = default;
};
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.resolved ? "{" : "{unresolved ") << a.text << " " << a.year << "}"; }
struct Outcome {
  std::vector<Answer> answers;  // one per cited occurrence
  std::string unresolved;
  ReferenceResolution::Counts counts;
};

class ReferenceResolutionTest : public testsupport::ScratchDirTest {
 protected:
  Outcome run(const std::vector<WorkIn>& works, const std::vector<CitedIn>& cited) {
    cli::EngineErrorsAsFailures engineErrors("cr.dbf");
    ReferenceResolution resolution(dir(), "cr.dbf");
    // Works and references interleave as they do while exports are read.
    for (size_t i = 0; i < std::max(works.size(), cited.size()); ++i) {
      if (i < works.size()) resolution.addWork(works[i].idKey, works[i].doiKey, works[i].text, works[i].year);
      if (i < cited.size()) resolution.addCited(cited[i].key, cited[i].bare, cited[i].fallback.size());
    }
    std::FILE* list = std::tmpfile();
    Outcome outcome;
    outcome.counts = resolution.resolve(list);
    std::rewind(list);
    for (int c; (c = std::fgetc(list)) != EOF;) outcome.unresolved += char(c);
    std::fclose(list);
    for (size_t i = 0; i < cited.size(); ++i) {
      Answer answer{false, "", kNoYear};
      answer.resolved = resolution.answer(i, answer.text, answer.year);
      outcome.answers.push_back(answer);
    }
    return outcome;
  }
};

const std::vector<WorkIn> kWorks = {
    {"W12", "doi:10.1/b", "SMITH J, 2001, NATURE", 2001},
    {"W1", "", "ADAMS A, 1999, CELL", 1999},
    // Its W id was met before: it answers only its DOI.
    {"W12", "doi:10.1/late", "LATE L, 2020, LATE", 2020},
    {"lens:000-1", "doi:10.1/b", "LENS K, 2005, SCIENCE", 2005},
    {"", "doi:10.1/c", "CROSS C, 2010, J", kNoYear},
};

const std::vector<CitedIn> kCited = {
    {"W1", true, "W1"},
    {"W12", true, "W12"},
    {"doi:10.1/b", false, "Own text, 2001"},
    {"W3", true, "W3"},
    {"doi:10.1/zz", false, "Own, 1990, J"},
    {"W12", true, "W12"},
    {"lens:000-1", true, "LENS 000-1"},
    {"doi:10.1/late", true, "DOI 10.1/late"},
    {"W3", true, "W3"},
    {"W20", true, "W20"},
    {"doi:10.1/c", true, "DOI 10.1/c"},
    {"doi:10.1/a", true, "DOI 10.1/a"},
};

const std::vector<Answer> kAnswers = {
    {true, "ADAMS A, 1999, CELL", 1999},
    {true, "SMITH J, 2001, NATURE", 2001},
    // The DOI names two works; the first met stands for it.
    {true, "SMITH J, 2001, NATURE", 2001},
    {false, "", kNoYear},
    {false, "", kNoYear},
    {true, "SMITH J, 2001, NATURE", 2001},
    {true, "LENS K, 2005, SCIENCE", 2005},
    // First met with this DOI, though its W id was taken before.
    {true, "LATE L, 2020, LATE", 2020},
    {false, "", kNoYear},
    {false, "", kNoYear},
    {true, "CROSS C, 2010, J", kNoYear},
    {false, "", kNoYear},
};

TEST_F(ReferenceResolutionTest, FirstWorkMetAnswersEachOccurrenceInOrder) {
  const Outcome outcome = run(kWorks, kCited);
  EXPECT_EQ(outcome.answers, kAnswers);
  // Bare ones only, each once, byte order ("W20" < "W3" < "doi:").
  EXPECT_EQ(outcome.unresolved, "W20\nW3\ndoi:10.1/a\n");
  EXPECT_EQ(outcome.counts.resolved, 7u);
  EXPECT_EQ(outcome.counts.leftAsIdentifier, 4u);
  // The longest text written: a work's text or a fallback left standing.
  EXPECT_EQ(outcome.counts.longestText, std::string("SMITH J, 2001, NATURE").size());
}

TEST_F(ReferenceResolutionTest, SpilledRunsGiveWhatOneRunGives) {
  // Many works and references, so that runs of a few entries spill and
  // merge; keys repeat across runs and works are met in several places.
  std::vector<WorkIn> works;
  std::vector<CitedIn> cited;
  for (int i = 0; i < 3000; ++i) {
    works.push_back({"W" + std::to_string(i * 7 % 2000), i % 3 == 0 ? "doi:10.5/" + std::to_string(i % 500) : "",
                     "AUTHOR " + std::to_string(i), 1900 + i % 100});
    cited.push_back({i % 4 == 0 ? "doi:10.5/" + std::to_string(i % 700) : "W" + std::to_string(i * 13 % 2600),
                     i % 5 != 0, "fallback " + std::to_string(i)});
  }
  const Outcome inMemory = run(works, cited);
  io::TestSettings small;
  small.sortRunBytes = 4096;
  io::ScopedTestSettings scoped(small);
  const Outcome spilled = run(works, cited);
  EXPECT_EQ(spilled.answers, inMemory.answers);
  EXPECT_EQ(spilled.unresolved, inMemory.unresolved);
  EXPECT_EQ(spilled.counts.resolved, inMemory.counts.resolved);
  EXPECT_EQ(spilled.counts.leftAsIdentifier, inMemory.counts.leftAsIdentifier);
  // Worked out from the generator: W ids 0..1999 are all met (i * 7 mod
  // 2000 runs over every residue), so a cited W id resolves when below 2000;
  // of the DOIs 10.5/0..499, those met are the ones of i = 0 mod 3.
  uint64_t expectResolved = 0;
  for (int i = 0; i < 3000; ++i) {
    if (i % 4 == 0) {
      const int d = i % 700;
      bool met = false;
      for (int j = 0; j < 3000 && !met; j += 3) met = j % 500 == d;
      expectResolved += met;
    } else {
      expectResolved += i * 13 % 2600 < 2000;
    }
  }
  EXPECT_EQ(inMemory.counts.resolved, expectResolved);
  // doi:10.5/0 is met first at i = 0 ("AUTHOR 0"), again at i = 1500.
  EXPECT_EQ(inMemory.answers[0], (Answer{true, "AUTHOR 0", 1900}));
}

TEST_F(ReferenceResolutionTest, KeysThatCannotBeLookedUp) {
  EXPECT_TRUE(isLookupKey("W1"));
  EXPECT_TRUE(isLookupKey(std::string(kMaxLookupKey, 'x')));
  EXPECT_FALSE(isLookupKey(""));
  EXPECT_FALSE(isLookupKey(std::string(kMaxLookupKey + 1, 'x')));
  EXPECT_FALSE(isLookupKey(std::string("doi:a\0b", 7)));
}

}  // namespace
}  // namespace rankfreq::exchange
