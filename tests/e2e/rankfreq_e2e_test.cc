// End-to-end runs of the real rankfreq binary: typed into a real terminal
// (tmux) and driven through a pipe, comparing screens cell by cell and colour
// by colour, the result table byte for byte, the error output and exit codes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/dbf_rows.h"
#include "support/files.h"
#include "support/tmux_run.h"

namespace e2e {
namespace {

using namespace testsupport;

// rankfreq with `arguments`, as a shell command line.
std::string rankfreq(const std::string& arguments = "") {
  // Only the program path is quoted; the arguments go into the command line as they are, so a
  // caller quotes what the shell must not split.
  return shellQuote(rankfreqBinary()) + (arguments.empty() ? "" : " " + arguments);
}

constexpr int kStandard = 0x07;  // W/N
constexpr int kField = 0x70;     // N/W

// Line i stands on screen row i + 2, so the order is part of the check; kIntroduction[1] is
// expected on row 3.
const std::vector<std::string> kIntroduction = {
    "This routine generates a ranked frequency listing of cited",
    "references for a specific year or a range of years.",
    "The user can specify an initial year (e.g., 1965) and a last",
    "year to be used in the analysis if so wished.",
    "",
    "Default values are \"1965\" for both the initial year and the current year,",
    "but one can change this here. The initial year and last year are included.",
};

const std::vector<DbfField> kInputFields = {{"CR", 'C', 40}, {"RPY", 'N', 4}};

// The seven-reference sample; the user enters 1980 and 1995.
std::string sevenReferenceInput() { return dbfBytes(kInputFields, sevenReferenceRows()); }

const std::vector<DbfField> kResultFields = {
    {"CR", 'C', 160}, {"N_CR", 'N', 6}, {"PERC_YR", 'N', 7, 2}, {"RPY", 'N', 5}, {"PERC_ALL", 'N', 7, 2}};

std::string sevenReferenceResult() {
  return dbfBytes(kResultFields, {{"smith j, 1990, nature", "3", "75.00", "1990", "50.00"},
                                  {"jones a, 1985, science", "2", "100.00", "1985", "33.33"},
                                  {"adams p, 1990, lancet", "1", "25.00", "1990", "16.67"}});
}

// Compares two DBF files byte for byte except the date of the last update.
void expectSameTable(const std::string& actual, const std::string& expected) {
  // Equal sizes come first, so the loop can index both. A failed ASSERT leaves only this function:
  // the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // Bytes 1 to 3 hold that date, which depends on the day of the run.
    if (i >= 1 && i <= 3) continue;
    ASSERT_EQ(static_cast<unsigned char>(actual[i]), static_cast<unsigned char>(expected[i])) << "byte " << i;
  }
}

// The expected screen as rows of text; every cell in the standard colour
// unless listed in `fields` (row, first column, length) as N/W.
struct ExpectedScreen {
  std::vector<std::pair<int, std::string>> lines;  // row, text from column 0
  std::vector<std::array<int, 3>> fields;
};

// Builds the full 25 by 80 screen from the few given lines, so a stray character or colour
// anywhere fails too, not only a wrong listed one.
void expectScreen(const Screen& s, const ExpectedScreen& want) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  std::vector<std::vector<int>> colors(25, std::vector<int>(80, kStandard));
  for (const auto& [row, text] : want.lines) rows[static_cast<size_t>(row)].replace(0, text.size(), text);
  for (const auto& f : want.fields)
    for (int c = f[1]; c < f[1] + f[2]; ++c) colors[static_cast<size_t>(f[0])][static_cast<size_t>(c)] = kField;
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(s.text(r), rows[static_cast<size_t>(r)]) << "row " << r;
    for (int c = 0; c < 80; ++c) {
      const int got = s.cells[static_cast<size_t>(r)][static_cast<size_t>(c)].color;
      if (got != colors[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
        // The first wrong colour ends the check; otherwise one shifted field or a wrong background
        // could add a failure for each of up to 2000 cells.
        ADD_FAILURE() << "colour at (" << r << ", " << c << "): got 0x" << std::hex << got;
        return;
      }
    }
  }
}

ExpectedScreen promptScreen(const std::string& first = "1965", const std::string& last = "1965") {
  ExpectedScreen e;
  for (size_t i = 0; i < kIntroduction.size(); ++i) e.lines.push_back({static_cast<int>(i) + 2, kIntroduction[i]});
  e.lines.push_back({15, " Initial year?  " + first});
  // Both labels are padded to 16 characters, so the years and their four-column fields start at
  // column 16.
  e.lines.push_back({16, " Last year?     " + last});
  e.fields = {{15, 16, 4}, {16, 16, 4}};
  return e;
}

// The label of the last field shows that the form is drawn, the cursor on row 15 that the first
// field takes input. The terminal tests wait for this before they send keys.
bool atPrompt(const Screen& s) { return s.text(16).rfind(" Last year?     ", 0) == 0 && s.cursorRow == 15; }

class RankfreqRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (rankfreqBinary().empty()) GTEST_SKIP() << "RANKFREQ_BIN is not set";
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir_.path().empty());
  }
  ScratchDir dir_;
};

TEST_F(RankfreqRun, SevenReferenceSampleTypedAsAUser) {
  writeFile(dir_.file("cr.dbf"), sevenReferenceInput());
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt)) << "the form never appeared";
  Screen prompt = run.screen();
  expectScreen(prompt, promptScreen());
  EXPECT_EQ(prompt.cursorRow, 15);
  EXPECT_EQ(prompt.cursorCol, 16);
  EXPECT_TRUE(prompt.cursorVisible);

  // Four digits fill the field, so the cursor goes on to row 16 without Enter; the wait proves it
  // before the last year is typed.
  run.send("1980", true);
  ASSERT_TRUE(
      run.waitFor([](const Screen& s) { return s.cursorRow == 16 && s.text(15).find("1980") != std::string::npos; }));
  run.send("1995", true);
  ASSERT_TRUE(run.waitForText("Any key > "));
  Screen waiting = run.screen();
  // Only these two lines may be left: the form must be gone. The prompt is 10 characters long,
  // hence the cursor in column 10.
  expectScreen(waiting, {{{2, "You find the result in the file rankfreq.dbf ."}, {4, "Any key > "}}, {}});
  EXPECT_EQ(waiting.cursorRow, 4);
  EXPECT_EQ(waiting.cursorCol, 10);

  run.send("x", true);
  ASSERT_EQ(run.waitForExit(), 0);
  Screen last = run.screen();
  expectScreen(last, {{{2, "You find the result in the file rankfreq.dbf ."}, {4, "Any key > x"}}, {}});
  EXPECT_TRUE(last.cursorVisible);
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_EQ(run.errorOutput(), "");
  expectSameTable(readFile(dir_.file("rankfreq.dbf")), sevenReferenceResult());
  // The index and work files stay behind as part of the expected outcome, while cr_year.dbf must
  // not.
  for (const char* left : {"cr.ntx", "irpy.ntx", "temp.ntx", "temp.dbf"})
    EXPECT_TRUE(fileExists(dir_.file(left))) << left;
  EXPECT_FALSE(fileExists(dir_.file("cr_year.dbf")));
  EXPECT_EQ(readFile(dir_.file("cr.dbf")), sevenReferenceInput()) << "the input is never changed";
}

TEST_F(RankfreqRun, InsShowsOnTheScoreboard) {
  // No cr.dbf is written here, so the run must fail after the form; //NOALERT spares the test from
  // answering the error box.
  TmuxRun run(dir_, rankfreq("//NOALERT"));
  ASSERT_TRUE(run.waitFor(atPrompt));
  // IC is tmux's name for the Insert key. It toggles, so the second press must blank the same
  // three columns.
  run.send("IC");
  ASSERT_TRUE(run.waitFor([](const Screen& s) { return s.text(0).substr(60, 3) == "Ins"; }));
  EXPECT_EQ(run.screen().cells[0][60].color, kStandard);
  run.send("IC");
  ASSERT_TRUE(run.waitFor([](const Screen& s) { return s.text(0).substr(60, 3) == "   "; }));
  run.send("PageDown");
  EXPECT_EQ(run.waitForExit(), 1) << "no cr.dbf here: the run ends with the error";
}

// Keys typed into the form and the rows of rankfreq.dbf they lead to.
struct FormCase {
  const char* name;
  std::vector<std::string> keys;  // tmux key names, or "=text" for literal text
  std::vector<std::vector<std::string>> input;
  std::vector<std::vector<std::string>> wantRows;  // CR trimmed, numbers as stored
};

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class FormRuns : public RankfreqRun, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormRuns, GiveTheseRows) {
  const FormCase& c = GetParam();
  writeFile(dir_.file("cr.dbf"), dbfBytes(kInputFields, c.input));
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt));
  for (const std::string& k : c.keys) {
    if (k.rfind("=", 0) == 0) run.send(k.substr(1), true);
    else run.send(k);
  }
  ASSERT_TRUE(run.waitForText("Any key > "));
  run.send("Enter");
  ASSERT_EQ(run.waitForExit(), 0);
  std::vector<std::vector<std::string>> rows = dbfRows(readFile(dir_.file("rankfreq.dbf")));
  // Only CR is trimmed, so the padding of the numbers is checked: 2 in six columns is five spaces
  // and the digit.
  for (auto& row : rows) row[0] = trimRight(row[0]);
  EXPECT_EQ(rows, c.wantRows);
}

const std::vector<std::vector<std::string>> kMixedYears = {
    {"Alpha", "1965"}, {"ALPHA", "1965"}, {"Beta", "1964"}, {"Gamma", "1966"}, {"Blank year", ""}};

// Each share follows from the rows in range. Letters read as year 0, so abcd and wxyz leave only
// the blank year. From 0 to 1965 all but Gamma count: alpha has 2 of 4, 50.00 in all, but 2 of 2
// for its own year. From 1964 to 1965 alpha has 2 of 3, 66.67.
const FormCase kFormCases[] = {
    {"BothFieldsUnchangedMeans1965",
     {"Enter", "Enter"},
     kMixedYears,
     {{"alpha", "     2", " 100.00", " 1965", " 100.00"}}},
    {"LettersGiveYearZero", {"=abcd", "=wxyz"}, kMixedYears, {{"blank year", "     1", " 100.00", "    0", " 100.00"}}},
    {"LettersThenDefaultLastYear",
     {"=ab", "Enter", "Enter"},
     kMixedYears,
     {{"alpha", "     2", " 100.00", " 1965", "  50.00"},
      {"beta", "     1", " 100.00", " 1964", "  25.00"},
      {"blank year", "     1", " 100.00", "    0", "  25.00"}}},
    {"InsertModeAndPgDn", {"IC", "=2", "PageDown"}, kMixedYears, {}},
    // The second field is edited to 2065 (which would take in Gamma, 1966) and undone by Esc.
    {"EscOnSecondFieldKeepsFirst",
     {"=1964", "=20", "Escape"},
     kMixedYears,
     {{"alpha", "     2", " 100.00", " 1965", "  66.67"}, {"beta", "     1", " 100.00", " 1964", "  33.33"}}},
};

INSTANTIATE_TEST_SUITE_P(Form, FormRuns, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Compared in full by tests in the terminal and on the pipe. The line breaks come first, and the
// last line ends in two spaces without a break, so whitespace here is significant.
const char kMissingInputReport[] =
    "\r\nError DBFNTX/1001  Open error: cr.dbf (DOS Error 2)"
    "\r\nCalled from DBUSEAREA(0)  "
    "\r\nCalled from RANKFREQ(29)  ";

TEST_F(RankfreqRun, MissingInputShowsTheBoxAndQuits) {
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt));
  run.send("Enter");
  run.send("Enter");
  ASSERT_TRUE(run.waitForText("Open error"));
  Screen box = run.screen();
  // The box stands over the dialogue screen, centred, bright white on red.
  EXPECT_EQ(box.text(10).substr(21, 37), "Error DBFNTX/1001  Open error: cr.dbf");
  // Centred and rounded down: 13 characters in 80 columns start at (80 - 13) / 2 = 33, the 37 of
  // the line above at 21.
  EXPECT_EQ(box.text(11).substr(33, 13), "(DOS Error 2)");
  const std::string buttons = box.text(13);
  // The buttons are found by their text, so their order is checked but not their exact columns.
  // The ASSERTs come before the comparisons because a missing button has no position, and quit is
  // used as an index below.
  const size_t quit = buttons.find(" Quit "), retry = buttons.find(" Retry "), dflt = buttons.find(" Default ");
  ASSERT_NE(quit, std::string::npos);
  ASSERT_NE(retry, std::string::npos);
  ASSERT_NE(dflt, std::string::npos);
  EXPECT_LT(quit, retry);
  EXPECT_LT(retry, dflt);
  EXPECT_EQ(box.cells[10][21].color, 0x4F);
  EXPECT_EQ(box.cells[13][quit + 1].color, 0x1F) << "the first button is current";
  EXPECT_EQ(trimRight(box.text(3)), kIntroduction[1]) << "the dialogue stays around the box";

  run.send("Q", true);
  EXPECT_EQ(run.waitForExit(), 1);
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_EQ(run.errorOutput(), kMissingInputReport);
  EXPECT_FALSE(fileExists(dir_.file("rankfreq.dbf")));
}

TEST_F(RankfreqRun, NoAlertGoesStraightToTheErrorOutput) {
  TmuxRun run(dir_, rankfreq("//NOALERT"));
  ASSERT_TRUE(run.waitFor(atPrompt));
  run.send("PageDown");
  EXPECT_EQ(run.waitForExit(), 1);
  EXPECT_EQ(run.errorOutput(), kMissingInputReport);
}

TEST_F(RankfreqRun, AltCInTheFormCancels) {
  writeFile(dir_.file("cr.dbf"), sevenReferenceInput());
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt));
  run.send("=19", true);
  // M-c is Alt+C in tmux. Cancelling is not a failure: the exit code is 0, with the place of the
  // cancel in the error output and no result file.
  run.send("M-c");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(run.errorOutput(), "\r\nCancelled at: READMODAL (0)\r\nRANKFREQ (23)\r\n");
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_TRUE(run.screen().cursorVisible);
  EXPECT_FALSE(fileExists(dir_.file("rankfreq.dbf")));
}

// A generated table large enough that keys typed right after the form reach
// the program while it computes (or, on a fast machine, at the final wait:
// either way the outcome below is the same).
class GeneratedRun : public RankfreqRun {
 protected:
  void SetUp() override {
    RankfreqRun::SetUp();
    // GTEST_SKIP in the base SetUp leaves only that function, so without this check the generator
    // would run for a test that is skipped already.
    if (IsSkipped()) return;
    const std::string generator = toolsDirectory() + "/gen_cr";
    if (toolsDirectory().empty() || !fileExists(generator)) GTEST_SKIP() << "the table generator is not built";
    // The tests type 1980 and 1999, the first and last of these 20 years, so the whole table is in
    // range.
    ASSERT_EQ(runShell(shellQuote(generator) + " --records 20000 --first-year 1980 --years 20 --out " +
                       shellQuote(dir_.file("cr.dbf")) + " >/dev/null"),
              0);
  }
};

TEST_F(GeneratedRun, KeyTypedDuringTheRunAnswersTheWait) {
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt));
  // Eight digits fill both fields and end the form; the x is left over and waits for the final
  // prompt.
  run.send("19801999x", true);
  ASSERT_EQ(run.waitForExit(), 0) << "the x typed with the years ends the final wait";
  EXPECT_EQ(trimRight(run.screen().text(4)), "Any key > x");
  EXPECT_GT(dbfRows(readFile(dir_.file("rankfreq.dbf"))).size(), 100u);
}

TEST_F(GeneratedRun, AltCAfterTheFormCancels) {
  TmuxRun run(dir_, rankfreq());
  ASSERT_TRUE(run.waitFor(atPrompt));
  run.send("19801999", true);
  run.send("M-c");
  ASSERT_EQ(run.waitForExit(), 0);
  const std::string report = run.errorOutput();
  // Where the cancel lands depends on the machine's speed, so only the start, the RANKFREQ entry
  // and the closing line break are fixed.
  EXPECT_EQ(report.rfind("\r\nCancelled at: ", 0), 0u) << report;
  EXPECT_NE(report.find("RANKFREQ ("), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

// The same run through a pipe: keys from standard input, plain text out.
class PipeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (rankfreqBinary().empty()) GTEST_SKIP() << "RANKFREQ_BIN is not set";
  }
  // Runs rankfreq with `input` on standard input; returns the exit code.
  int run(const std::string& input, const std::string& arguments = "") {
    writeFile(dir_.file("keys.txt"), input);
    // rankfreq works on files in the current directory, hence the cd. timeout ends a run that
    // hangs and gives 124, which no test expects. Each call overwrites out.txt and err.txt, so
    // out() and err() tell of the last run.
    return runShell("cd " + shellQuote(dir_.path()) + " && timeout 60 " + shellQuote(rankfreqBinary()) + " " +
                    arguments + " <keys.txt >out.txt 2>err.txt");
  }
  std::string out() { return readFile(dir_.file("out.txt")); }
  std::string err() { return readFile(dir_.file("err.txt")); }
  ScratchDir dir_;
};

TEST_F(PipeRun, SevenReferenceSampleUnattended) {
  writeFile(dir_.file("cr.dbf"), sevenReferenceInput());
  ASSERT_EQ(run("19801995x"), 0);
  EXPECT_EQ(err(), "");
  expectSameTable(readFile(dir_.file("rankfreq.dbf")), sevenReferenceResult());
  const std::string text = out();
  EXPECT_NE(text.find(kIntroduction[0]), std::string::npos);
  EXPECT_NE(text.find("You find the result in the file rankfreq.dbf ."), std::string::npos);
  EXPECT_NE(text.find("Any key > x"), std::string::npos);
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << "no terminal control sequences on a pipe";
}

TEST_F(PipeRun, EndOfInputInTheFormCancels) {
  writeFile(dir_.file("cr.dbf"), sevenReferenceInput());
  // Input ends with the second field still open. That has the same effect as Alt+C, the same
  // report and exit code 0, so an unattended run does not wait there for keys.
  EXPECT_EQ(run("1980"), 0);
  EXPECT_EQ(err(), "\r\nCancelled at: READMODAL (0)\r\nRANKFREQ (23)\r\n");
  EXPECT_FALSE(fileExists(dir_.file("rankfreq.dbf")));
}

TEST_F(PipeRun, MissingInputQuitsThroughTheErrorOutput) {
  EXPECT_EQ(run("19801995x", "//NOALERT"), 1);
  EXPECT_EQ(err(), kMissingInputReport);
}

TEST_F(PipeRun, HelpAndVersionAnswerWithoutRunning) {
  // With empty standard input a started form would cancel and report on the error output, so the
  // empty err() shows that it never started.
  ASSERT_EQ(run("", "--help"), 0);
  EXPECT_EQ(out().rfind("Usage: rankfreq", 0), 0u);
  EXPECT_NE(out().find("printf '19801995x' | rankfreq"), std::string::npos);
  EXPECT_EQ(out().find('\x1B'), std::string::npos);
  EXPECT_EQ(err(), "");
  ASSERT_EQ(run("", "--version"), 0);
  EXPECT_EQ(out(), "rankfreq 1.0.0\n");
  EXPECT_FALSE(fileExists(dir_.file("rankfreq.dbf")));
}

}  // namespace
}  // namespace e2e
