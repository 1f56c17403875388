/*
 * Checks the screen, console and printer output commands by what they leave behind: cells and
 * cursor on the terminal, raw console text in the driver's log, and bytes in the alternate and
 * printer files. Output goes through settings that choose its targets, so tests switch these
 * between writes and compare the results. Calls within a test build on each other, since each
 * write starts where the last one left the cursor. A file is compared only after its setting has
 * been cleared, which closes it.
 */
#include "console/screen_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bound_terminal.h"
#include "console/terminal.h"
#include "runtime/settings.h"

namespace rankfreq::console {
namespace {

using runtime::Value;

// Opens in binary mode so that carriage returns and the end-of-file byte arrive unchanged. A file
// that cannot be opened gives an empty string, which then fails the comparison.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class ScreenOps : public testing::BoundTerminal {
 protected:
  // Bound when the fixture is constructed, so a test that calls bind() again relies on terminal()
  // still being the same object.
  Terminal& t = terminal();
};

TEST_F(ScreenOps, ScrollWithoutArgumentsClearsEverythingAndKeepsTheCursor) {
  // With 300 rows the last row number is 299, which would not fit in a single byte.
  bind(300, 80);
  t.PutText(299, 79, "z", 0x4F);
  t.PutText(0, 0, "abc", 0x1E);
  SETPOS(Value::integer(7), Value::integer(9));
  SCROLL();
  EXPECT_EQ(t.cell(299, 79).ch, ' ');
  EXPECT_EQ(t.cell(299, 79).color, 0x07);
  EXPECT_EQ(t.text(0, 0, 3), "   ");
  EXPECT_EQ(ROW(), 7);
  EXPECT_EQ(COL(), 9);
  EXPECT_EQ(MAXROW(), 299);
  EXPECT_EQ(MAXCOL(Value::logical(true)), 79);
}

TEST_F(ScreenOps, ScrollClampsItsRegion) {
  for (int r = 0; r < 3; ++r) t.PutText(r, 0, "line" + std::to_string(r));
  // The region is cut to rows 0 to 2 and columns 0 to 79, then moved up by one line: line0 is lost
  // and row 2 becomes blank.
  SCROLL(Value::integer(-4), Value::integer(-1), Value::integer(2), Value::integer(200), Value::integer(1));
  EXPECT_EQ(t.text(0, 0, 5), "line1");
  EXPECT_EQ(t.text(1, 0, 5), "line2");
  EXPECT_EQ(t.text(2, 0, 5), "     ");
}

TEST_F(ScreenOps, QoutOfNothingOnlyMovesToTheNextLine) {
  QOUT("");
  EXPECT_EQ(ROW(), 1);
  EXPECT_EQ(COL(), 0);
  QQOUT();
  EXPECT_EQ(ROW(), 1);
  EXPECT_EQ(log.consoleText, "\r\n");
}

TEST_F(ScreenOps, ValuesAreWrittenWithTheirGeneralText) {
  QQOUT({Value::character("a"), Value::logical(true), Value::integer(42), Value::nil()});
  // QQOUT puts a blank between values and right-aligns 42 in ten columns. DEVOUT, checked below,
  // adds no blanks and writes a logical as a bare letter.
  EXPECT_EQ(t.text(0, 0, 23), "a .T.         42 NIL   ");
  SETPOS(2, 0);
  DEVOUT(Value::logical(false));
  DEVOUT(Value::integer(7, 3));
  EXPECT_EQ(t.text(2, 0, 5), "F  7 ");
}

TEST_F(ScreenOps, DevposDevoutWritesALabel) {
  DEVPOS(Value::integer(15), Value::integer(1));
  DEVOUT(Value::character("Initial year? "));
  // The label is 14 characters from column 1, so the cursor ends at 15; the wider read also shows
  // a blank on either side.
  EXPECT_EQ(t.text(15, 0, 16), " Initial year?  ");
  EXPECT_EQ(t.cell(15, 14).color, 0x07);
  EXPECT_EQ(ROW(), 15);
  EXPECT_EQ(COL(), 15);
  DEVPOS(Value::integer(3), Value::character("x"));  // not two numbers: nothing
  EXPECT_EQ(ROW(), 15);
}

TEST_F(ScreenOps, DevoutPastTheEdgeClipsAndKeepsTheFullColumn) {
  DEVPOS(2, 75);
  DEVOUT(Value::character("0123456789"));
  EXPECT_EQ(t.text(2, 75), "01234");
  EXPECT_EQ(t.text(3, 0, 5), "     ");
  // The column counts all ten characters, 75 + 10 = 85, although only five fitted on the row and
  // none wrapped.
  EXPECT_EQ(COL(), 85);
}

TEST_F(ScreenOps, DevoutColourIsForOneWriteOnly) {
  SETCOLOR("W/N,N/W");
  DISPOUT(Value::character("ab"), Value::character("GR+/B"));
  DEVOUT(Value::character("c"));
  // GR+/B is 0x1E: background 1 in the high four bits, bright foreground 14 in the low four. The
  // next write is back to the standard 0x07.
  EXPECT_EQ(t.cell(0, 0).color, 0x1E);
  EXPECT_EQ(t.cell(0, 2).color, 0x07);
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
}

// Each check reads what the call before it left, so their order matters. Setting two colours also
// changes the fifth, which follows the enhanced one.
TEST_F(ScreenOps, SetColorAndSetCursorReturnThePrevious) {
  EXPECT_EQ(SETCOLOR("W+/B,GR+/R"), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(SETCOLOR(), "W+/B,GR+/R,N/N,N/N,GR+/R");
  EXPECT_EQ(SETCOLOR(""), "W+/B,GR+/R,N/N,N/N,GR+/R");
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(SETCURSOR(7), 1);
  EXPECT_EQ(SETCURSOR(), 1);
  EXPECT_EQ(SETCURSOR(0), 1);
  EXPECT_EQ(SETCURSOR(), 0);
}

TEST_F(ScreenOps, ConsoleOutputReachesTheAlternateFileAndCanLeaveTheScreen) {
  char name[] = "/tmp/rankfreq-alt-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // mkstemp reserves a unique name, and the output goes to a second file beside it, so both are
  // removed at the end.
  const std::string path = std::string(name) + ".txt";
  runtime::SET(runtime::SET_ALTFILE, Value::character(path));
  runtime::SET(runtime::SET_ALTERNATE, Value::logical(true));
  runtime::SET(runtime::SET_CONSOLE, Value::logical(false));
  QOUT("hidden");
  EXPECT_EQ(t.text(1, 0, 6), "      ");
  runtime::SET(runtime::SET_CONSOLE, Value::logical(true));
  QQOUT(" shown");
  runtime::SET(runtime::SET_ALTFILE, Value::character(""));
  EXPECT_EQ(readWholeFile(path), "\r\nhidden shown\x1a") << "closed with the end-of-file byte";
  // The hidden text never moved the screen cursor, so this text starts at row 0, column 0.
  EXPECT_EQ(t.text(0, 0, 6), " shown");
  std::remove(path.c_str());
  std::remove(name);
}

TEST_F(ScreenOps, PrinterGetsPositionedAndConsoleOutputWithItsMargin) {
  char name[] = "/tmp/rankfreq-prn-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string path = std::string(name) + ".prn";
  runtime::SET(runtime::SET_PRINTFILE, Value::character(path));
  runtime::SET(runtime::SET_DEVICE, Value::character("PRINTER"));
  DEVPOS(2, 3);
  DEVOUT(Value::character("ab"));
  DEVPOS(2, 1);  // a printer cannot go back: back to the line start
  DEVOUT(Value::character("c"));
  EXPECT_EQ(t.text(2, 0, 6), "      ") << "positioned output went to the printer only";
  runtime::SET(runtime::SET_MARGIN, Value::integer(2));
  runtime::SET(runtime::SET_PRINTER, Value::logical(true));
  QOUT("d");
  EXPECT_EQ(printerCol(), 3);
  runtime::SET(runtime::SET_PRINTFILE, Value::character(""));
  // Two line ends reach row 2 and three blanks reach column 3 for "ab". Column 1 lies behind, so a
  // carriage return and one blank come before "c". QOUT then starts a line with the margin of 2,
  // and "d" ends at column 3.
  EXPECT_EQ(readWholeFile(path), "\r\n\r\n   ab\r c\r\n  d");
  // Row 1, because positioned output to the printer left the screen cursor in row 0.
  EXPECT_EQ(t.text(1, 0, 2), "d ") << "console output still reaches the screen";
  std::remove(path.c_str());
  std::remove(name);
}

}  // namespace
}  // namespace rankfreq::console
