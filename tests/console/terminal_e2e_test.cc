// The console in a real terminal emulator (tmux) and through pipes, driven
// by the console fixture program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "support/files.h"
#include "support/tmux_run.h"

namespace rankfreq::console {
namespace {

using testsupport::Screen;
using testsupport::TmuxRun;

// The console fixture running `scenario`, as a shell command line.
std::string fixture(const std::string& scenario) { return testsupport::shellQuote(CONSOLE_FIXTURE) + " " + scenario; }

// Skipping in SetUp keeps the test body from running, so no TmuxRun is made on a machine without
// tmux. The StreamDriver tests further down use plain TEST and run there all the same.
class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalE2E, ScreenColoursAndCursor) {
  TmuxRun run(fixture("screen"));
  ASSERT_TRUE(run.waitForText("ready"));
  const Screen s = run.screen();
  EXPECT_EQ(s.text(1, 0, 11), "plain text ");
  // A colour byte holds the background in its high half and the foreground in its low half: 0x07
  // is grey on black, and 0x1E is background 1 (blue) with foreground 14 (yellow).
  EXPECT_EQ(s.cells[1][0].color, 0x07);
  EXPECT_EQ(s.text(3, 2, 14), "yellow on blue");
  EXPECT_EQ(s.cells[3][2].color, 0x1E);
  EXPECT_EQ(s.cells[3][16].color, 0x07);
  EXPECT_EQ(s.text(5, 2, 9), "┌───────┐");
  EXPECT_EQ(s.text(6, 2, 9), "│ é¢ß   │");
  EXPECT_EQ(s.text(7, 2, 9), "└───────┘");
  EXPECT_EQ(s.cells[5][2].color, 0x4F);
  EXPECT_EQ(s.cells[6][5].color, 0x4F);
  EXPECT_EQ(s.cursorRow, 9);
  EXPECT_EQ(s.cursorCol, 5);
  EXPECT_TRUE(s.cursorVisible);

  run.send("q");
  EXPECT_EQ(run.waitForExit(), 0);
  const Screen after = run.screen();
  EXPECT_EQ(after.text(3, 2, 14), "yellow on blue") << "the screen is left as the program left it";
  EXPECT_EQ(after.cursorRow, 20);
  EXPECT_EQ(after.cursorCol, 3);
  EXPECT_TRUE(after.cursorVisible);
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_EQ(run.errorOutput(), "");
}

TEST_F(TerminalE2E, KeysTypedAreReadBack) {
  // With literal set, keys is sent as text, otherwise as a tmux key name. Codes are not unique:
  // Ctrl+C and Page Down both read back as 3, Ctrl+W and Ctrl+End both as 23.
  struct KeyCase {
    const char* keys;
    bool literal;
    int code;
  };
  const KeyCase cases[] = {
      {"a", true, 'a'},      {"Enter", false, 13}, {"Tab", false, 9},     {"BTab", false, 271},  {"BSpace", false, 8},
      {"C-c", false, 3},     {"C-w", false, 23},   {"Escape", false, 27}, {"Up", false, 5},      {"Down", false, 24},
      {"Left", false, 19},   {"Right", false, 4},  {"Home", false, 1},    {"End", false, 6},     {"PPage", false, 18},
      {"NPage", false, 3},   {"IC", false, 22},    {"DC", false, 7},      {"C-Left", false, 26}, {"C-Right", false, 2},
      {"C-Home", false, 29}, {"C-End", false, 23}, {"F1", false, 28},     {"F2", false, -1},     {"F10", false, -9},
      {"F12", false, -41},   {"S-F3", false, -12}, {"C-F5", false, -24},  {"M-x", false, 301},   {"M-1", false, 376},
      {"M-Up", false, 408},  {"é", true, 130},
  };
  TmuxRun run(fixture("keys"));
  ASSERT_TRUE(run.waitForText("ready"));
  int n = 0;
  for (const KeyCase& c : cases) {
    run.send(c.keys, c.literal);
    // Each key is read back before the next is sent, so a lone Esc stays alone.
    const std::string tag = std::to_string(++n) + ":k=";
    std::string line;
    // The running number makes each tag new, so the line of an earlier key can't satisfy the wait.
    // If no row shows the tag, line stays empty and the comparison below fails for that key.
    run.waitFor([&](const Screen& s) {
      for (int r = 0; r < 25; ++r) {
        if (s.text(r, 0, static_cast<int>(tag.size())) == tag) {
          line = s.text(r, 0, 12);
          return true;
        }
      }
      return false;
    });
    // Padding to twelve columns also checks what follows the code: the first key must give
    // "1:k=97" and six blanks, so 130 can't pass for 13.
    EXPECT_EQ(line, (tag + std::to_string(c.code) + "            ").substr(0, 12)) << c.keys;
  }
  run.send("q");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_TRUE(run.terminalGivenBack());
}

const char* const kBoxLine = "Error DBFNTX/1001  Open error: cr.dbf";

TEST_F(TerminalE2E, ErrorBoxIsAnsweredByKeys) {
  TmuxRun run(fixture("alert"));
  ASSERT_TRUE(run.waitForText(kBoxLine));
  Screen s = run.screen();
  // 80 x 25: the box spans rows 9..14, columns 19..59; buttons on row 13.
  EXPECT_EQ(s.text(9, 19, 3), "┌──");
  EXPECT_EQ(s.cells[9][19].color, 0x4F);
  EXPECT_EQ(s.text(10, 21, 37), kBoxLine);
  EXPECT_EQ(s.text(11, 33, 13), "(DOS Error 2)");
  EXPECT_EQ(s.text(13, 26, 26), " Quit    Retry    Default ");
  // Column 27 is the Q of Quit and column 35 the R of Retry. 0x1F marks the chosen button and 0x4F
  // the others, so Quit starts out chosen.
  EXPECT_EQ(s.cells[13][27].color, 0x1F);
  EXPECT_EQ(s.cells[13][35].color, 0x4F);
  EXPECT_FALSE(s.cursorVisible);

  run.send("Right");
  // Moving the choice changes colours but no text, so the wait has to look at a cell's colour.
  ASSERT_TRUE(run.waitFor([](const Screen& p) { return p.cells[13][35].color == 0x1F; }));
  EXPECT_EQ(run.screen().cells[13][27].color, 0x4F);
  run.send("Escape");  // no choice: the box comes back
  // Esc followed at once by a letter is how a terminal sends Alt+letter: the
  // letter goes only once the lone Esc was taken, which the new box shows
  // with its first button chosen again.
  ASSERT_TRUE(run.waitFor([](const Screen& p) { return p.cells[13][27].color == 0x1F; }));
  run.send("r");
  ASSERT_TRUE(run.waitForText("answer=retry"));
  ASSERT_TRUE(run.waitForText(kBoxLine));
  run.send("Left");  // from the first button round to the last
  run.send("Enter");
  ASSERT_TRUE(run.waitForText("done > "));
  s = run.screen();
  EXPECT_EQ(s.text(3, 0, 14), "answer=default");
  EXPECT_FALSE(s.contains("Open error")) << "the screen under the box is restored";
  EXPECT_TRUE(s.cursorVisible);
  run.send("x");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_TRUE(run.terminalGivenBack());
}

TEST_F(TerminalE2E, QuitInTheErrorBoxWritesTheReportAndExitsWithOne) {
  TmuxRun run(fixture("alert"));
  ASSERT_TRUE(run.waitForText(kBoxLine));
  run.send("Q");
  EXPECT_EQ(run.waitForExit(), 1);
  // The two text lines of the box are joined into one, and the call chain follows. Each line
  // begins with CR LF and the last has none after it, so the output stops after two blanks.
  EXPECT_EQ(run.errorOutput(),
            "\r\nError DBFNTX/1001  Open error: cr.dbf (DOS Error 2)\r\nCalled from DBUSEAREA(0)  \r\n"
            "Called from RANKFREQ(29)  ");
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_TRUE(run.screen().cursorVisible);
}

TEST_F(TerminalE2E, AltCCancelsButCtrlCIsAKey) {
  TmuxRun run(fixture("cancel"));
  ASSERT_TRUE(run.waitForText("ready"));
  run.send("C-c");
  run.send("M-c");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(run.errorOutput(), "\r\nCancelled at: RANKFREQ (23)\r\n");
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_TRUE(run.screen().cursorVisible);
}

TEST_F(TerminalE2E, TerminateSignalCancels) {
  TmuxRun run(fixture("cancel"));
  ASSERT_TRUE(run.waitForText("ready"));
  const int pid = std::atoi(testsupport::readFile(run.file("pid.txt")).c_str());
  // atoi gives 0 for a missing or empty file, and kill with pid 0 would signal the test's own
  // process group, so the pid is checked before use.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(run.errorOutput(), "\r\nCancelled at: RANKFREQ (23)\r\n");
  EXPECT_TRUE(run.terminalGivenBack());
}

TEST_F(TerminalE2E, KeysTypedDuringWorkWaitForThePrompt) {
  TmuxRun run(fixture("compute"));
  ASSERT_TRUE(run.waitForText("computing"));
  run.send("z");
  // The go file is made only after the key was sent, so the z is typed while the work is still on
  // and the prompt has to find it waiting.
  std::system(("touch " + run.file("go")).c_str());
  ASSERT_TRUE(run.waitForText("Any key > z"));
  EXPECT_EQ(run.waitForExit(), 0);
}

TEST_F(TerminalE2E, AltCStopsWork) {
  TmuxRun run(fixture("compute"));
  ASSERT_TRUE(run.waitForText("computing"));
  run.send("M-c");
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(run.errorOutput(), "\r\nCancelled at: RANKFREQ (50)\r\n");
}

TEST_F(TerminalE2E, TerminalIsGivenBackAfterCrashAndUnrecoverableError) {
  // Each scenario gets its own TmuxRun, which is gone before the next starts. The fatal scenario
  // must also leave its message in the error output.
  for (const char* scenario : {"crash", "fatal"}) {
    TmuxRun run(fixture(scenario));
    ASSERT_TRUE(run.waitForText("ready")) << scenario;
    run.send("k");
    EXPECT_NE(run.waitForExit(), 0) << scenario;
    EXPECT_TRUE(run.terminalGivenBack()) << scenario;
    EXPECT_TRUE(run.screen().cursorVisible) << scenario;
    if (std::string(scenario) == "fatal") {
      EXPECT_NE(run.errorOutput().find("Unrecoverable error 9999: Test stop"), std::string::npos);
    }
  }
}

// The stream driver: keys from a pipe, console output as plain text.
struct PipeRun {
  int exitCode;
  std::string out, err;
};

// The input stands between single quotes as the format of the shell's printf, which turns \033
// into Esc. It must therefore hold no single quote, and a percent sign would start a conversion.
// Once printf ends, the program meets the end of its input; timeout stops a run that hangs.
PipeRun runPiped(const std::string& input, const std::string& scenario) {
  const testsupport::ScratchDir dir("rankfreq-console-pipe");
  const int code = testsupport::runShell("cd " + testsupport::shellQuote(dir.path()) + " && printf '" + input +
                                         "' | timeout 60 " + fixture(scenario) + " > out.txt 2> err.txt");
  return {code, testsupport::readFile(dir.file("out.txt")), testsupport::readFile(dir.file("err.txt"))};
}

TEST(StreamDriver, KeysFromAPipeAndPlainTextOut) {
  // The bytes are a, Up, Ctrl+Left, é in UTF-8, a line feed and q. The line feed reads back as 13,
  // the code of Enter, and Up, Ctrl+Left and é give the same codes as in the tmux test.
  const PipeRun r = runPiped("a\\033[A\\033[1;5D\\303\\251\\nq", "keys");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nready\n1:k=97\n2:k=5\n3:k=26\n4:k=130\n5:k=13\n6:k=113");
  EXPECT_EQ(r.err, "");
}

TEST(StreamDriver, EndOfInputClosesTheConsole) {
  // x and y leave no trace in the output; the end of the input then acts as a cancel, with the
  // same report and exit code as Alt+C.
  const PipeRun r = runPiped("xy", "cancel");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nready");
  EXPECT_EQ(r.err, "\r\nCancelled at: RANKFREQ (23)\r\n");
}

TEST(StreamDriver, ErrorBoxInItsLineForm) {
  // x matches none of the choices and is not echoed, r and d pick Retry and Default by their first
  // letter, and the final prompt finds no more input.
  const PipeRun r = runPiped("xrd", "alert");
  EXPECT_EQ(r.exitCode, 0) << "the input ends at the final prompt: a cancel, error level 0";
  EXPECT_EQ(r.out,
            "\nready\nError DBFNTX/1001  Open error: cr.dbf\n(DOS Error 2) (Quit, Retry, Default) r\nanswer=retry"
            "\nError DBFNTX/1001  Open error: cr.dbf\n(DOS Error 2) (Quit, Retry, Default) d\nanswer=default"
            "\ndone > ");
}

}  // namespace
}  // namespace rankfreq::console
