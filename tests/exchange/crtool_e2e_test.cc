// The way from downloads to a ranked list with the real programs: crtool
// import, rankfreq driven through a pipe, crtool csv. And an independent DBF
// reader (python3-dbfread) sees exactly what was imported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace {

std::string crtoolBinary() {
  const char* path = std::getenv("CRTOOL_BIN");
  return path != nullptr ? path : "crtool";
}

std::set<std::string> entries(const testsupport::ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs a shell command in `dir`; its exit status.
int runIn(const testsupport::ScratchDir& dir, const std::string& command) {
  return testsupport::runShell("cd " + testsupport::shellQuote(dir.path()) + " && " + command);
}

const char* const kFirstExport =
    "FN x\nVR 1.0\n"
    "PT J\nCR SMITH J, 1985, NATURE, V1, P1\n   DOE K, 1990, SCIENCE, V2, P2\n   OLD A, 1970, X\n"
    "PY 1999\nUT WOS:1\nER\n"
    "PT J\nCR Smith J, 1985, Nature, V1, P1\n   ROE B, 1990, CELL, V3, P3\nPY 1998\nUT WOS:2\nER\nEF\n";
// WOS:2 again (an overlapping download) and one more citing record.
const char* const kSecondExport =
    "FN x\nVR 1.0\n"
    "PT J\nCR ROE B, 1990, CELL, V3, P3\nPY 1998\nUT WOS:2\nER\n"
    "PT J\nCR SMITH J, 1985, NATURE, V1, P1\n   M\xC3\x9CLLER K, 1988, Z PHYS\n   BREAZEALE MA, COMMUNICATION\n"
    "PY 2000\nUT WOS:3\nER\nEF\n";
// Scopus identifiers never match Web of Science ones: this counts again.
const char* const kScopusExport =
    "Authors,Title,Year,References,EID\n"
    "\"Lee, A.\",T,2001,\"Doe, K., (1990) Science; Smith, J., (1985) Nature\",2-s2.0-9\n";

TEST(CrtoolEndToEnd, ExportsImportedRankedAndWrittenAsCsv) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  testsupport::writeFile(dir.file("savedrecs.txt"), kFirstExport);
  testsupport::writeFile(dir.file("savedrecs(1).txt"), kSecondExport);
  testsupport::writeFile(dir.file("scopus.csv"), kScopusExport);
  const std::string crtool = testsupport::shellQuote(crtoolBinary());

  // Files count in the order given (a shell glob would put savedrecs(1).txt first).
  ASSERT_EQ(runIn(dir, crtool + " import savedrecs.txt 'savedrecs(1).txt' scopus.csv 2> import.txt"), 0)
      << testsupport::readFile(dir.file("import.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("import.txt")),
            "files                       3\n"
            "citing records read         5\n"
            "duplicates skipped          1\n"
            "references written          10\n"
            "references resolved         0\n"
            "references left as an identifier 0\n"
            "references left out         0\n"
            "references without a year   1\n"
            "references cut              0\n");

  ASSERT_EQ(runIn(dir, "printf '19801995x' | timeout 60 " + testsupport::shellQuote(testsupport::rankfreqBinary()) +
                           " > screen.txt 2> errors.txt"),
            0)
      << testsupport::readFile(dir.file("errors.txt"));
  ASSERT_TRUE(testsupport::fileExists(dir.file("rankfreq.dbf")));

  ASSERT_EQ(runIn(dir, crtool + " csv rankfreq.dbf > ranked.csv 2> csv.txt"), 0)
      << testsupport::readFile(dir.file("csv.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("ranked.csv")),
            "CR,N_CR,PERC_YR,RPY,PERC_ALL\r\n"
            "\"smith j, 1985, nature, v1, p1\",3,75.00,1985,37.50\r\n"
            "\"doe k, 1990, science, v2, p2\",1,33.33,1990,12.50\r\n"
            "\"doe, k., (1990) science\",1,33.33,1990,12.50\r\n"
            "\"m\xC3\x9Cller k, 1988, z phys\",1,100.00,1988,12.50\r\n"
            "\"roe b, 1990, cell, v3, p3\",1,33.33,1990,12.50\r\n"
            "\"smith, j., (1985) nature\",1,25.00,1985,12.50\r\n");
}

// Two OpenAlex API pages (one spaced, one compact) cite works by id; the
// cited works come from a folder of saved pages. W5 is a variant record of
// W1, which merge joins to it; W4 is found nowhere.
const char* const kOpenAlexPage = R"({
  "meta": {"count": 2, "next_cursor": "IlsxNjA5"},
  "results": [
    {"id": "https://openalex.org/W101", "publication_year": 2000,
     "referenced_works": ["https://openalex.org/W1", "https://openalex.org/W2"]},
    {"id": "https://openalex.org/W102", "publication_year": 2001,
     "referenced_works": ["https://openalex.org/W1", "https://openalex.org/W3"]}
  ]
}
)";
const char* const kCompactPage =
    R"({"meta":{"count":1},"results":[{"id":"https://openalex.org/W103","publication_year":2002,)"
    R"("referenced_works":["https://openalex.org/W1","https://openalex.org/W2","https://openalex.org/W4",)"
    R"("https://openalex.org/W5"]}]})";
const char* const kSavedWorks =
    R"({"meta":{"count":3},"results":[)"
    R"({"id":"https://openalex.org/W1","doi":"https://doi.org/10.1098/rstb.1990.0100","publication_year":1990,)"
    R"("authorships":[{"author_position":"first","author":{"display_name":"E. O. Wilson"}}],)"
    R"("primary_location":{"source":{"display_name":"Philosophical Transactions B"}},)"
    R"("biblio":{"volume":"330","first_page":"12"}},)"
    R"({"id":"https://openalex.org/W2","publication_year":1985,)"
    R"("authorships":[{"author_position":"first","author":{"display_name":"Karl-Göran Mäler"}}],)"
    R"("primary_location":{"source":{"display_name":"Ecological Economics"}},"biblio":{"volume":"1","first_page":"5"}},)"
    R"({"id":"https://openalex.org/W3","publication_year":1994,)"
    R"("authorships":[{"author_position":"first","author":{"display_name":"Mário Jorge Cardoso de Mendonça"}}],)"
    R"("primary_location":{"source":{"display_name":"Revista, Brasileira"}}}]})";
const char* const kSavedVariant =
    R"({"id":"https://openalex.org/W5","publication_year":1990,)"
    R"("authorships":[{"author_position":"first","author":{"display_name":"E.O. Wilson"}}],)"
    R"("primary_location":{"source":null,"raw_source_name":"Phil. Trans. R. Soc. B"},)"
    R"("biblio":{"volume":"330","first_page":"12"}})"
    "\n";

TEST(CrtoolEndToEnd, OpenAlexPagesImportedMergedRankedAndReported) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directory(dir.file("pages"));
  testsupport::writeFile(dir.file("page1.json"), kOpenAlexPage);
  testsupport::writeFile(dir.file("page2.json"), kCompactPage);
  testsupport::writeFile(dir.file("pages/works.json"), kSavedWorks);
  testsupport::writeFile(dir.file("pages/more.jsonl"), kSavedVariant);
  const std::string crtool = testsupport::shellQuote(crtoolBinary());

  ASSERT_EQ(runIn(dir, crtool + " import --unresolved missing.txt page1.json page2.json --lookup pages 2> import.txt"),
            0)
      << testsupport::readFile(dir.file("import.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("import.txt")),
            "files                       2\n"
            "citing records read         3\n"
            "duplicates skipped          0\n"
            "references written          8\n"
            "references resolved         7\n"
            "references left as an identifier 1\n"
            "references left out         0\n"
            "references without a year   1\n"
            "references cut              0\n");
  EXPECT_EQ(testsupport::readFile(dir.file("missing.txt")), "W4\n");

  ASSERT_EQ(runIn(dir, crtool + " merge --force --clusters clusters.csv 2> merge.txt"), 0)
      << testsupport::readFile(dir.file("merge.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("clusters.csv")),
            "CLUSTER,MAIN,N_CR,RPY,CR,SCORE\r\n"
            "1,1,3,1990,\"Wilson EO, 1990, Philosophical Transactions B, V330, P12, DOI 10.1098/rstb.1990.0100\",1.000\r\n"
            "1,0,1,1990,\"Wilson EO, 1990, Phil. Trans. R. Soc. B, V330, P12\",0.923\r\n");

  ASSERT_EQ(runIn(dir, "printf '19801995x' | timeout 60 " + testsupport::shellQuote(testsupport::rankfreqBinary()) +
                           " > screen.txt 2> errors.txt"),
            0)
      << testsupport::readFile(dir.file("errors.txt"));
  ASSERT_EQ(runIn(dir, crtool + " csv rankfreq.dbf > ranked.csv 2> csv.txt"), 0)
      << testsupport::readFile(dir.file("csv.txt"));
  // The bare W4 has no year, so it falls outside the years ranked.
  EXPECT_EQ(testsupport::readFile(dir.file("ranked.csv")),
            "CR,N_CR,PERC_YR,RPY,PERC_ALL\r\n"
            "\"wilson eo, 1990, philosophical transactions b, v330, p12, doi 10.1098/rstb.1990.0100\",4,100.00,1990,"
            "57.14\r\n"
            "\"m\xC3\xA4ler kg, 1985, ecological economics, v1, p5\",2,100.00,1985,28.57\r\n"
            "\"de mendon\xC3\xA7" "a mjc, 1994, revista brasileira\",1,100.00,1994,14.29\r\n");

  ASSERT_EQ(runIn(dir, crtool + " report 2> report.txt"), 0) << testsupport::readFile(dir.file("report.txt"));
  const std::string page = testsupport::readFile(dir.file("report.html"));
  EXPECT_NE(page.find("Wilson EO, 1990, Philosophical Transactions B, V330, P12"), std::string::npos);
  EXPECT_NE(page.find("de Mendon\xC3\xA7" "a MJC, 1994, Revista Brasileira"), std::string::npos);
}

TEST(CrtoolEndToEnd, IndependentReaderSeesTheImportedValues) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  testsupport::writeFile(dir.file("savedrecs.txt"), kSecondExport);
  ASSERT_EQ(runIn(dir, testsupport::shellQuote(crtoolBinary()) + " import savedrecs.txt 2> /dev/null"), 0);
  testsupport::writeFile(dir.file("read.py"),
                         "import dbfread\n"
                         "table = dbfread.DBF('cr.dbf', encoding='utf-8')\n"
                         "print([(f.name, f.type, f.length) for f in table.fields])\n"
                         "for r in table:\n"
                         "    print(repr((r['CR'], r['RPY'], r['UT'], r['PY'])))\n");
  ASSERT_EQ(runIn(dir, "/usr/bin/python3 -c 'import dbfread' 2> /dev/null"), 0)
      << "python3-dbfread is missing: scripts/setup.sh installs it";
  ASSERT_EQ(runIn(dir, "/usr/bin/python3 read.py > rows.txt 2> py.txt"), 0)
      << testsupport::readFile(dir.file("py.txt"));
  EXPECT_EQ(testsupport::readFile(dir.file("rows.txt")),
            "[('CR', 'C', 29), ('RPY', 'N', 4), ('UT', 'C', 5), ('PY', 'N', 4)]\n"
            "('ROE B, 1990, CELL, V3, P3', 1990, 'WOS:2', 1998)\n"
            "('SMITH J, 1985, NATURE, V1, P1', 1985, 'WOS:3', 2000)\n"
            "('M\xC3\x9CLLER K, 1988, Z PHYS', 1988, 'WOS:3', 2000)\n"
            "('BREAZEALE MA, COMMUNICATION', None, 'WOS:3', 2000)\n");
}

// Stopped by a signal halfway through its input (a pipe that is still being
// written), crtool removes its temporary table; the old table stays.
TEST(CrtoolEndToEnd, InterruptedImportLeavesNothingBehind) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  testsupport::writeFile(dir.file("cr.dbf"), "the old table");
  ASSERT_EQ(::mkfifo(dir.file("slow.txt").c_str(), 0600), 0);
  const std::string binary = crtoolBinary();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.path().c_str()) == 0) {
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      ::execl(binary.c_str(), binary.c_str(), "import", "--force", "slow.txt", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  // The open returns once crtool reads the pipe, which it does only after its
  // temporary table exists.
  const int pipe = ::open(dir.file("slow.txt").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  const std::string part = "FN x\nPT J\nCR A, 1990\n";
  ASSERT_EQ(::write(pipe, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  // The table under way has no name of its own yet.
  EXPECT_EQ(entries(dir), (std::set<std::string>{"cr.dbf", "slow.txt"}));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipe);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(entries(dir), (std::set<std::string>{"cr.dbf", "slow.txt"}));
  EXPECT_EQ(testsupport::readFile(dir.file("cr.dbf")), "the old table");
}

// How crtool is started for one run against a closed pipe.
enum class PipeSignal { Default, Ignored, Blocked };

struct ClosedPipeCase {
  std::vector<std::string> args;
  PipeSignal inherited;
};

// Runs crtool in `dir` with its standard output on a pipe nobody reads (the
// reading end is closed before it starts) and its standard error in
// err.txt; the wait status.
int runIntoClosedPipe(const testsupport::ScratchDir& dir, const ClosedPipeCase& c) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  const std::string binary = crtoolBinary();
  const pid_t child = ::fork();
  if (child == 0) {
    // A disposition of SIG_IGN and a blocked mask survive exec: crtool must
    // end by the signal all the same.
    if (c.inherited == PipeSignal::Ignored) ::signal(SIGPIPE, SIG_IGN);
    if (c.inherited == PipeSignal::Blocked) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    const int err = ::open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::chdir(dir.path().c_str()) == 0 && err >= 0 && ::dup2(ends[1], STDOUT_FILENO) >= 0 &&
        ::dup2(err, STDERR_FILENO) >= 0) {
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
    }
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// A table of `records` references, each about 40 bytes as CSV.
void importReferences(const testsupport::ScratchDir& dir, const std::string& table, int records) {
  std::string text = "FN x\nVR 1.0\nPT J\nCR ";
  for (int i = 0; i < records; ++i)
    text += (i > 0 ? "   " : "") + ("AUTHOR " + std::to_string(i) + ", 1990, JOURNAL, V1\n");
  text += "PY 2000\nUT WOS:1\nER\nEF\n";
  testsupport::writeFile(dir.file(table + ".txt"), text);
  ASSERT_EQ(runIn(dir, testsupport::shellQuote(crtoolBinary()) + " import -o " + table + ".dbf " + table +
                           ".txt 2> /dev/null"),
            0);
}

// Output nobody reads any more ends crtool the way it ends any filter in a
// pipeline (`crtool csv t.dbf | head`): by SIGPIPE, saying nothing, leaving
// nothing behind; whatever it inherited for that signal.
TEST(CrtoolEndToEnd, ClosedOutputPipeEndsBySigpipeSilently) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  importReferences(dir, "big", 4000);  // larger than any pipe or stdio buffer
  importReferences(dir, "small", 3);   // held in the stdio buffer until the end
  const std::set<std::string> before = entries(dir);
  const ClosedPipeCase cases[] = {
      {{"csv", "big.dbf"}, PipeSignal::Default},
      {{"csv", "small.dbf"}, PipeSignal::Default},
      {{"csv", "big.dbf"}, PipeSignal::Ignored},
      {{"csv", "small.dbf"}, PipeSignal::Blocked},
      {{"--version"}, PipeSignal::Ignored},
      {{"--help"}, PipeSignal::Blocked},
      // Every command that writes to the standard output follows one rule.
      {{"rpys", "big.dbf"}, PipeSignal::Default},
      {{"rpys", "--by-citing-year", "--svg", "-", "small.dbf"}, PipeSignal::Ignored},
      {{"indicators", "big.dbf"}, PipeSignal::Default},
      {{"indicators", "small.dbf"}, PipeSignal::Blocked},
      {{"merge", "--help"}, PipeSignal::Default},
  };
  for (const ClosedPipeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " inherited " + std::to_string(static_cast<int>(c.inherited)));
    const int status = runIntoClosedPipe(dir, c);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(testsupport::readFile(dir.file("err.txt")), "");
    std::set<std::string> after = entries(dir);
    after.erase("err.txt");
    EXPECT_EQ(after, before);
  }
  // Any other failed write still says why and exits with 1.
  EXPECT_EQ(runIn(dir, testsupport::shellQuote(crtoolBinary()) + " csv big.dbf > /dev/full 2> err.txt"), 1);
  EXPECT_EQ(testsupport::readFile(dir.file("err.txt")), "crtool: standard output: No space left on device\n");
}

// Starts crtool in `dir` with `args` (standard output and error to
// /dev/null); `addressSpace` > 0 limits its memory.
pid_t startCrtool(const testsupport::ScratchDir& dir, const std::vector<std::string>& args, rlim_t addressSpace = 0,
                  const std::string& errorFile = "/dev/null") {
  const std::string binary = crtoolBinary();
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int out = ::open("/dev/null", O_WRONLY);
  const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (addressSpace > 0) {
    const rlimit limit{addressSpace, addressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (::chdir(dir.path().c_str()) == 0 && out >= 0 && err >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 &&
      ::dup2(err, STDERR_FILENO) >= 0) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
  }
  ::_exit(127);
}

int waitFor(pid_t child) {
  int status = -1;
  return ::waitpid(child, &status, 0) == child ? status : -1;
}

// A run killed at any moment (SIGKILL: no handler runs) leaves no file
// behind: the outputs under way have no name until they are complete, and
// the output is the old one or the whole new one.
TEST(CrtoolEndToEnd, KilledAtRandomMomentsLeavesNoStrayFile) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  importReferences(dir, "big", 60000);
  const std::vector<std::vector<std::string>> commands = {
      {"import", "--force", "-o", "out.dbf", "big.txt"},
      {"merge", "--force", "-o", "out.dbf", "--clusters", "clusters.csv", "big.dbf"},
      {"report", "--force", "-o", "page.html", "big.dbf"},
  };
  std::mt19937 random(20261218);
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // One whole run first: its outputs are the old ones the kills must keep
    // or replace whole, and it says how long a run takes.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(startCrtool(dir, args)), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::set<std::string> expected = entries(dir);
    constexpr int kKills = 12;
    std::uniform_real_distribution<double> within(0.0, 1.0);
    for (int k = 0; k < kKills; ++k) {
      const pid_t child = startCrtool(dir, args);
      ASSERT_GT(child, 0);
      std::this_thread::sleep_for(
          std::chrono::duration_cast<std::chrono::microseconds>(took * ((k + within(random)) / kKills)));
      ::kill(child, SIGKILL);
      waitFor(child);
      EXPECT_EQ(entries(dir), expected) << "kill " << k;
    }
  }
  // The table is whole after all those kills.
  EXPECT_EQ(runIn(dir, testsupport::shellQuote(crtoolBinary()) + " csv out.dbf > /dev/null 2>&1"), 0);
}

// An allocation that fails ends the run with one line and exit 1, its files
// under way removed: here an export of one endless line (a sparse file of
// zero bytes) read with little memory.
TEST(CrtoolEndToEnd, OutOfMemoryIsOneLineAndLeavesNothing) {
#ifdef RANKFREQ_SANITIZE
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  {
    const int fd = ::open(dir.file("endless.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
    ::close(fd);
  }
  const std::set<std::string> before = entries(dir);
  const int status =
      waitFor(startCrtool(dir, {"import", "-o", "out.dbf", "endless.txt"}, rlim_t(80) << 20, dir.file("err.txt")));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(testsupport::readFile(dir.file("err.txt")), "crtool: out of memory\n");
  std::set<std::string> after = entries(dir);
  after.erase("err.txt");
  EXPECT_EQ(after, before);
}

}  // namespace
