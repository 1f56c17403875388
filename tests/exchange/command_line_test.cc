// The command line of crtool and `crtool csv`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include "cli/failure.h"
#include "runtime/version.h"
#include "import_fixture.h"

namespace rankfreq::exchange::testing {
namespace {

// Checks crtool's argument handling at two levels: importOptions is called directly to see what
// the import options parse to, while runTool carries out a whole command and hands back its exit
// code, standard output and standard error. The argument tests loop over tables of cases and put
// the arguments in the failure trace. The csv tests first write a DBF table, then compare the
// run's output byte for byte. Across both, exit 0 means success, 2 a wrong command line and 1 a
// command that failed while running.
struct ParseCase {
  std::vector<std::string> args;  // after "import"
  std::vector<std::string> files;
  // These defaults are expectations too: a case that lists only args and files checks that nothing
  // else was set. Width 0 lies outside the 1 to 256 that --width accepts, so it can only mean the
  // option was not given.
  std::string output = "cr.dbf";
  bool force = false;
  int width = 0;
};

// Values fill the fields by position, so the order of ParseCase matters here. Widths 1 and 256 are
// the two ends of the range. After "--" even "-o" and "--force" are files, which leaves force
// false and the output at cr.dbf; a lone "-" is a file as well.
const ParseCase kParseCases[] = {
    {{"a.txt"}, {"a.txt"}},
    {{"a.txt", "-o", "x.dbf", "--force", "b.txt", "--width", "12"}, {"a.txt", "b.txt"}, "x.dbf", true, 12},
    {{"--output=out", "--width=256", "a"}, {"a"}, "out", false, 256},
    {{"--width", "1", "--", "-o", "--force"}, {"-o", "--force"}, "cr.dbf", false, 1},
    {{"-"}, {"-"}},
};

TEST(CrtoolCommandLine, OptionsBeforeAndAfterFiles) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ImportOptions options = crtool::importOptions(c.args);
    EXPECT_EQ(options.files, c.files);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.force, c.force);
    EXPECT_EQ(options.width, c.width);
  }
}

// Help wherever it stands, even where the command would lack its operands;
// a command with a help page of its own shows that page.
TEST(CrtoolCommandLine, HelpOfTheProgramAndOfEachCommand) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, "Usage: crtool import"},
      {{"-h"}, "Usage: crtool import"},
      {{"help"}, "Usage: crtool import"},
      {{"import", "--help"}, "Usage: crtool import"},
      {{"import", "-o", "x.dbf", "-h"}, "Usage: crtool import"},
      {{"csv", "--help"}, "Usage: crtool import"},
      {{"rpys", "--help"}, "Usage: crtool rpys"},
      {{"merge", "a.dbf", "--help"}, "Usage: crtool merge"},
      {{"indicators", "-h"}, "Usage: crtool indicators"},
      {{"report", "--help"}, "Usage: crtool report"},
  };
  for (const auto& [args, start] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.code, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this is a
    // starts-with test that leaves the rest of the page free to change.
    EXPECT_EQ(run.out.rfind(start, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(CrtoolCommandLine, UsageErrorsExitTwoWithOneLine) {
  // Near misses are kept apart: a missing value for -o differs from an empty one, and "1x" fails
  // although it begins with a valid number. The "-5" after --width is taken as its value, so the
  // complaint is about the range and not about an unknown option.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "crtool: no command (see crtool --help)\n"},
      {{"frob"}, "crtool: unknown command frob (see crtool --help)\n"},
      {{"-x"}, "crtool: unknown option -x (see crtool --help)\n"},
      {{"import"}, "crtool: no file to import (see crtool --help)\n"},
      {{"import", "--force"}, "crtool: no file to import (see crtool --help)\n"},
      {{"import", "-x", "a"}, "crtool: unknown option -x (see crtool --help)\n"},
      {{"import", "a", "-o"}, "crtool: -o needs a value (see crtool --help)\n"},
      {{"import", "-o", "", "a"}, "crtool: the output name is empty (see crtool --help)\n"},
      {{"import", "--width", "0", "a"}, "crtool: --width takes a number from 1 to 256, not '0' (see crtool --help)\n"},
      {{"import", "--width=1x", "a"}, "crtool: --width takes a number from 1 to 256, not '1x' (see crtool --help)\n"},
      {{"import", "--width", "-5", "a"},
       "crtool: --width takes a number from 1 to 256, not '-5' (see crtool --help)\n"},
      {{"csv"}, "crtool: no table to write (see crtool --help)\n"},
      {{"csv", "a.dbf", "b.dbf"}, "crtool: csv writes one table at a time (see crtool --help)\n"},
      {{"csv", "--all", "a.dbf"}, "crtool: unknown option --all (see crtool --help)\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
  }
}

TEST(CrtoolCommandLine, HelpAndVersionOnStandardOutput) {
  const ToolRun version = runTool({"--version"});
  EXPECT_EQ(version.code, 0);
  // The three pieces are joined at compile time, so RANKFREQ_VERSION has to be a string literal.
  EXPECT_EQ(version.out, "crtool " RANKFREQ_VERSION "\n");
  EXPECT_EQ(version.err, "");
  const ToolRun run = runTool({"--help"});
  EXPECT_EQ(run.code, 0);
  const std::string help = run.out;
  EXPECT_EQ(help.rfind("Usage: crtool import [-o FILE] [--force] [--width N] [--lookup PATH]...\n"
                       "                     [--unresolved FILE] FILE...\n",
                       0),
            0u)
      << help;
  EXPECT_EQ(run.err, "");
}

// ---- csv -----------------------------------------------------------------------

class CsvFixture : public ImportFixture {
 protected:
  // Without a stream the output comes back in ToolRun::out; a caller that passes one keeps
  // ownership and closes it.
  ToolRun csv(const std::string& table, std::FILE* out = nullptr) { return runTool({"csv", table}, out); }
};

TEST_F(CsvFixture, EveryWritableTypeAndQuoting) {
  const std::vector<testsupport::DbfField> fields = {
      {"CR", 'C', 12}, {"N_CR", 'N', 6}, {"PERC", 'F', 7, 2}, {"OK", 'L', 1}, {"DAY", 'D', 8}};
  // The last argument marks deleted records. Only the fourth flag is true, so "gone" must not
  // appear in the CSV, and the records past the end of the flags count as live.
  testsupport::writeFile(file("t.dbf"), testsupport::dbfBytes(fields,
                                                              {
                                                                  {"plain", "    12", "  12.50", "T", "19950102"},
                                                                  {"a,b", "******", "   -0.5", "f", "        "},
                                                                  {"say \"hi\"", "", "", "?", ""},
                                                                  {"gone", "1", "1", "T", "20000101"},
                                                                  {"two\r\nlines", "  -3", " 1e+02", "n", "19991231"},
                                                                  {"  lead  ", "7", "", "Y", ""},
                                                                  {"\xC3\xA9t\xC3\xA9", "0", "0.00", "F", ""},
                                                              },
                                                              {false, false, false, true}));
  const ToolRun r = csv("t.dbf");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Numbers lose their padding but keep their spelling: "  12.50" gives 12.50 and " 1e+02" gives
  // 1e+02. Logical f and n become F, Y becomes T, and "?" becomes empty. Text loses trailing
  // blanks only, so "  lead  " keeps its two leading ones. Quotes appear just around values
  // holding a comma, a quote or a line break.
  EXPECT_EQ(r.out,
            "CR,N_CR,PERC,OK,DAY\r\n"
            "plain,12,12.50,T,19950102\r\n"
            "\"a,b\",******,-0.5,F,\r\n"
            "\"say \"\"hi\"\"\",,,,\r\n"
            "\"two\r\nlines\",-3,1e+02,F,19991231\r\n"
            "  lead,7,,T,\r\n"
            "\xC3\xA9t\xC3\xA9,0,0.00,F,\r\n");
}

TEST_F(CsvFixture, EmptyTableGivesTheNamesOnly) {
  testsupport::writeFile(file("t.dbf"), testsupport::dbfBytes({{"CR", 'C', 3}, {"RPY", 'N', 4}}, {}));
  EXPECT_EQ(csv("t.dbf").out, "CR,RPY\r\n");
}

TEST_F(CsvFixture, FailuresAreOneLineAndExitOne) {
  std::string memoTable = testsupport::dbfBytes({{"CR", 'C', 3}, {"NOTE", 'M', 10}}, {{"abc", "          "}});
  memoTable[0] = '\xF5';  // a table with a memo file
  testsupport::writeFile(file("memo.dbf"), memoTable);
  // An empty memo file: next free block 8, blocks of 64 bytes.
  std::string memo(512, '\0');
  // The header's numbers are big-endian, so the low bytes sit at offsets 3 and 7. Block 8 times 64
  // bytes is 512, exactly the end of this file.
  memo[3] = 8;
  memo[7] = 64;
  testsupport::writeFile(file("memo.fpt"), memo);
  testsupport::writeFile(file("t.dbf"), testsupport::dbfBytes({{"CR", 'C', 3}}, {{"abc"}}));
  const std::pair<std::string, std::string> cases[] = {
      {"memo.dbf", "crtool: memo.dbf: field NOTE has type M, which CSV cannot hold\n"},
      {"missing.dbf", "crtool: missing.dbf: No such file or directory\n"},
  };
  for (const auto& [table, message] : cases) {
    SCOPED_TRACE(table);
    const ToolRun r = csv(table);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, message);
    // Not even the heading CR may be written before the unsupported field is found.
    EXPECT_EQ(r.out, "");
  }
  // /dev/full opens normally but fails writes with ENOSPC. The CSV of t.dbf is only 9 bytes and
  // fits in a stdio buffer, so the error may surface no earlier than the flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const ToolRun r = csv("t.dbf", full);
  std::fclose(full);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "crtool: standard output: No space left on device\n");
}

// Another program may hold the table open while it is written out.
TEST_F(CsvFixture, TableOpenedSharedAndLeftUnchanged) {
  const std::string bytes = testsupport::dbfBytes({{"CR", 'C', 3}}, {{"abc"}});
  testsupport::writeFile(file("t.dbf"), bytes);
  const int fd = ::open(file("t.dbf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so it conflicts with a second open even
  // within one process. A shared lock admits other shared ones but would refuse an exclusive one.
  // LOCK_NB makes a failure show at once instead of hanging, and the descriptor stays open until
  // the run is over to keep the lock held.
  ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  const ToolRun r = csv("t.dbf");
  ::close(fd);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "CR\r\nabc\r\n");
  // Comparing the whole file also catches a change confined to the header.
  EXPECT_EQ(testsupport::readFile(file("t.dbf")), bytes);
}

}  // namespace
}  // namespace rankfreq::exchange::testing
