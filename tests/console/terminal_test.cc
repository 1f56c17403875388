/*
 * Checks the in-memory screen against a fake device. Tests write to a Terminal bound to a
 * FakeDriver, then look at two sides: the cells and cursor the terminal holds, and the spans,
 * bells and cursor settings the driver recorded in a FakeDriverLog. The log is shared between test
 * and driver, so it has to outlive the terminal. Binding already draws all five rows, so tests
 * that count spans start from five or clear the log first.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <memory>

#include "console/colors.h"
#include "fake_driver.h"

namespace rankfreq::console {
namespace {

using testing::FakeDriver;
using testing::FakeDriverLog;

// A 5 x 10 terminal bound to a recording driver.
class SmallTerminal : public ::testing::Test {
 protected:
  void SetUp() override { t.bind(std::make_unique<FakeDriver>(log, 5, 10), ""); }
  // Leaves columns 4 to 9 blank. WriteAt moves the cursor, so a test that cares where it stands
  // must call SetPos afterwards.
  void fillRows() {
    for (int r = 0; r < 5; ++r) t.WriteAt(r, 0, "row" + std::to_string(r));
  }
  std::string row(int r) { return t.text(r); }

  // Declared before t, so destroyed after it: the driver that t owns records here.
  FakeDriverLog log;
  Terminal t;
};

struct ConsoleCase {
  const char* name;
  int startRow, startCol;
  std::string text;
  int endRow, endCol;
  std::vector<std::string> rows;  // expected rows 0..4 after "rowN" fill
};

class WriteConTest : public SmallTerminal, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(WriteConTest, MovesCursorAndCells) {
  const ConsoleCase& c = GetParam();
  fillRows();
  t.SetPos(c.startRow, c.startCol);
  t.WriteCon(c.text);
  EXPECT_EQ(t.cursorRow(), c.endRow);
  EXPECT_EQ(t.cursorCol(), c.endCol);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(row(r), c.rows[static_cast<std::size_t>(r)]) << "row " << r;
}

const std::string kBlank(10, ' ');

// A write that ends in the last column wraps at once: from row 2, column 5, abcde fills columns 5
// to 9 and leaves the cursor at row 3, column 0. On the last row the same wrap scrolls, so row0 is
// lost. Backspace blanks the cell it steps onto and crosses row ends: from row 1, column 9, x
// wraps to row 2, the first backspace returns to column 9 and clears the x, and the second stops
// on column 8. A start at row 9 is pulled back to row 4 and keeps column 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteConTest,
    ::testing::Values(
        ConsoleCase{
            "CrLfOnly", 0, 0, "\r\n", 1, 0, {"row0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"LastRowScrollsUp",
                    4,
                    4,
                    "\r\nabc",
                    4,
                    3,
                    {"row1      ", "row2      ", "row3      ", "row4      ", "abc       "}},
        ConsoleCase{"EndsInLastColumn",
                    2,
                    5,
                    "abcde",
                    3,
                    0,
                    {"row0      ", "row1      ", "row2 abcde", "row3      ", "row4      "}},
        ConsoleCase{"EndsInLastColumnOfLastRow",
                    4,
                    5,
                    "abcde",
                    4,
                    0,
                    {"row1      ", "row2      ", "row3      ", "row4 abcde", "          "}},
        ConsoleCase{"WrapsLongText",
                    0,
                    8,
                    "abcdef",
                    1,
                    4,
                    {"row0    ab", "cdef      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"BackspaceAtColumnZeroGoesUp",
                    2,
                    0,
                    "\b",
                    1,
                    9,
                    {"row0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"BackspaceBlanksPreviousRowEnd",
                    1,
                    9,
                    "x\b\b",
                    1,
                    8,
                    {"row0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"BackspaceAtOriginDoesNothing",
                    0,
                    0,
                    "\b",
                    0,
                    0,
                    {"row0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"DestructiveBackspace",
                    0,
                    0,
                    "ab\bc",
                    0,
                    2,
                    {"acw0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"BackspaceStepsOverOldText",
                    0,
                    3,
                    "\b\b",
                    0,
                    1,
                    {"r  0      ", "row1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"LineFeedReturnsToColumnZero",
                    1,
                    6,
                    "\nz",
                    2,
                    1,
                    {"row0      ", "row1      ", "zow2      ", "row3      ", "row4      "}},
        ConsoleCase{"CarriageReturnAlone",
                    1,
                    6,
                    "\rz",
                    1,
                    1,
                    {"row0      ", "zow1      ", "row2      ", "row3      ", "row4      "}},
        ConsoleCase{"CursorBelowScreenIsPulledBack",
                    9,
                    3,
                    "q",
                    4,
                    4,
                    {"row0      ", "row1      ", "row2      ", "row3      ", "rowq      "}},
        ConsoleCase{"ControlBytesAreWritten",
                    3,
                    0,
                    "\x01\x1b",
                    3,
                    2,
                    {"row0      ", "row1      ", "row2      ", "\x01\x1bw3      ", "row4      "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallTerminal, ScrolledRowTakesTheCurrentColour) {
  // W+/B is bright white on blue, 0x1F. The row that scrolls in must take it, not the default
  // 0x07.
  t.SetColorStr("W+/B");
  t.SetPos(4, 0);
  t.WriteCon("\r\n");
  for (int c = 0; c < 10; ++c) EXPECT_EQ(t.cell(4, c).color, 0x1F);
}

TEST_F(SmallTerminal, BellRingsAfterItsBatch) {
  // The bell uses no cell, so a and b stand side by side, while the driver's console text still
  // gets the raw bytes with the bell.
  t.WriteCon("a\ab");
  EXPECT_EQ(log.bells, 1);
  EXPECT_EQ(row(0), "ab        ");
  EXPECT_EQ(log.consoleText, "a\ab");
}

TEST_F(SmallTerminal, PositionedOutputClipsAndNeverScrolls) {
  t.WriteAt(4, 6, "abcdefgh");
  EXPECT_EQ(row(4), "      abcd");
  EXPECT_EQ(t.cursorRow(), 4);
  EXPECT_EQ(t.cursorCol(), 14);  // start + full length, beyond the last column
  EXPECT_EQ(row(3), kBlank);

  t.WriteAt(2, -2, "xyz");  // starts left of column 0: nothing
  t.WriteAt(7, 0, "xyz");   // row outside the screen: nothing
  EXPECT_EQ(row(2), kBlank);
  EXPECT_EQ(t.cursorRow(), 7);
  EXPECT_EQ(t.cursorCol(), 3);
  EXPECT_EQ(log.cursorStyle, 0) << "a cursor outside the screen is hidden";
}

TEST_F(SmallTerminal, PutTextKeepsTheCursor) {
  t.SetPos(1, 1);
  t.PutText(3, 2, "abc", 0x70);
  EXPECT_EQ(t.text(3, 2, 3), "abc");
  EXPECT_EQ(t.cell(3, 2).color, 0x70);
  EXPECT_EQ(t.cursorRow(), 1);
  EXPECT_EQ(t.cursorCol(), 1);
}

TEST_F(SmallTerminal, RefreshSendsOnlyTheChangedSpan) {
  ASSERT_EQ(log.spans.size(), 5u) << "binding draws every row once";
  for (const auto& s : log.spans) EXPECT_EQ(s.text, kBlank);
  log.spans.clear();
  // Outside a batch each PutText refreshes at once and sends what differs from the picture shown,
  // so two changes give two spans and the blank written over a blank gives none.
  t.PutText(2, 3, "a");
  t.PutText(2, 7, "b");
  t.PutText(2, 5, " ");  // same as shown: not a change of its own
  ASSERT_EQ(log.spans.size(), 2u);
  log.spans.clear();
  t.DispBegin();
  t.PutText(1, 1, "xy");
  t.PutText(1, 6, "z");
  t.PutText(3, 0, "q");
  EXPECT_TRUE(log.spans.empty()) << "nothing is sent inside a display batch";
  t.DispEnd();
  ASSERT_EQ(log.spans.size(), 2u);
  // One span per row reaches from its first changed cell to its last: columns 1 to 6 here, with
  // the unchanged blanks 3 to 5 sent along.
  EXPECT_EQ(log.spans[0].row, 1);
  EXPECT_EQ(log.spans[0].col, 1);
  EXPECT_EQ(log.spans[0].text, "xy   z");
  EXPECT_EQ(log.spans[1].row, 3);
  EXPECT_EQ(log.spans[1].text, "q");
}

TEST_F(SmallTerminal, CursorStyleAndPlaceReachTheDevice) {
  t.SetPos(2, 3);
  EXPECT_EQ(log.cursorRow, 2);
  EXPECT_EQ(log.cursorCol, 3);
  EXPECT_EQ(log.cursorStyle, 1);
  // Style 7 is not accepted and leaves the style at 1.
  t.SetCursorStyle(7);
  EXPECT_EQ(t.GetCursorStyle(), 1);
  t.SetCursorStyle(2);
  EXPECT_EQ(log.cursorStyle, 2);
  // A row outside the screen is kept as the terminal's position; the device is told to hide the
  // cursor.
  t.SetPos(-1, 3);
  EXPECT_EQ(log.cursorStyle, 0);
  EXPECT_EQ(t.cursorRow(), -1);
}

TEST_F(SmallTerminal, ScrollRegionMovesAndFills) {
  // The arguments are top, left, bottom, right, colour, fill character, then the rows and columns
  // to move. A positive row count moves the text up, negative counts move it down and right, and
  // the cells left open take the fill.
  fillRows();
  // Region rows 1..3, columns 0..3, up by one: row 3 of it is filled.
  t.ScrollRegion(1, 0, 3, 3, 0x07, '.', 1, 0);
  EXPECT_EQ(row(1), "row2      ");
  EXPECT_EQ(row(2), "row3      ");
  EXPECT_EQ(row(3), "....      ");
  EXPECT_EQ(row(4), "row4      ");
  // Down by one and right by one over the whole screen.
  t.ScrollRegion(0, 0, 4, 9, 0x07, ' ', -1, -1);
  EXPECT_EQ(row(0), kBlank);
  EXPECT_EQ(row(1), " row0     ");
  EXPECT_EQ(row(4), " ....     ");
  // More than the region's height fills it all; both 0 clears.
  t.ScrollRegion(0, 0, 1, 9, 0x07, '#', 5, 0);
  EXPECT_EQ(row(1), std::string(10, '#'));
  t.ScrollRegion(0, 0, 4, 9, 0x1E, ' ', 0, 0);
  EXPECT_EQ(row(2), kBlank);
  EXPECT_EQ(t.cell(2, 2).color, 0x1E);
  t.ScrollRegion(3, 0, 2, 9, 0x07, 'X', 0, 0);  // bottom above top: nothing
  EXPECT_EQ(row(2), kBlank);
}

TEST_F(SmallTerminal, DrawBoxFramesAndClips) {
  // The frame runs clockwise from the top left corner: corner, top, corner, right, corner, bottom,
  // corner, left. A ninth character, when given, fills the inside.
  const std::string single = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
  t.DrawBox(3, 6, 1, 2, single + " ", 0x4F);  // corners given in any order
  EXPECT_EQ(row(1), "  \xDA\xC4\xC4\xC4\xBF   ");
  EXPECT_EQ(row(2), "  \xB3   \xB3   ");
  EXPECT_EQ(row(3), "  \xC0\xC4\xC4\xC4\xD9   ");
  EXPECT_EQ(t.cell(1, 2).attr, kAttrLineDraw);
  EXPECT_EQ(t.cell(2, 4).attr, 0) << "the fill is not a frame character";
  EXPECT_EQ(t.cell(2, 4).color, 0x4F);

  t.DrawBox(0, 0, 0, 4, "ab", 0x07);  // one row high: a line of the top side
  // In a box one row high even the ends take the top side character, the second of the string, and
  // no corners are drawn.
  EXPECT_EQ(t.text(0, 0, 5), "bbbbb");
  t.DrawBox(3, 8, 6, 12, single, 0x07);  // partly outside: clipped
  EXPECT_EQ(t.text(3, 8, 2), "\xDA\xC4");
  EXPECT_EQ(t.text(4, 8, 2), "\xB3 ");
  t.DrawBox(6, 0, 8, 3, single, 0x07);  // wholly outside: nothing
}

TEST_F(SmallTerminal, SaveRectRestoresCellsExactly) {
  fillRows();
  t.PutText(1, 1, "abc", 0x1E);
  const SavedRect saved = t.SaveRect(1, 0, 2, 4);
  // Nine blanks overwrite the whole screen, so what reappears below can only come from the saved
  // cells. Row 3 lies outside the saved rectangle and stays blank.
  t.DrawBox(0, 0, 4, 9, "         ", 0x4F);
  t.RestRect(1, 0, 2, 4, saved);
  EXPECT_EQ(t.text(1, 0, 5), "rabc ");
  EXPECT_EQ(t.cell(1, 1).color, 0x1E);
  EXPECT_EQ(t.cell(1, 0).color, 0x07);
  EXPECT_EQ(t.text(2, 0, 5), "row2 ");
  EXPECT_EQ(t.text(3, 0, 5), "     ");
}

TEST_F(SmallTerminal, ErrorOutputStaysUntilTheScreenChanges) {
  t.setErrorOutputHandle(-1);  // the bytes go nowhere; only the bookkeeping matters here
  t.WriteErr("report");
  t.PutText(0, 0, " ");  // no change to what is shown
  t.SetPos(0, 0);
  EXPECT_EQ(log.spans.size(), 5u) << "nothing more is drawn over the report";
  t.PutText(3, 3, "x");
  ASSERT_EQ(log.spans.size(), 10u) << "the first change repaints the whole screen";
  // Five spans came from binding and five from the repaint, so index 8 is row 3 of the repaint.
  // After that, a change sends a single span again.
  EXPECT_EQ(log.spans[8].text, "   x      ");
  t.PutText(3, 4, "y");
  EXPECT_EQ(log.spans.size(), 11u);
}

TEST(TerminalSize, ResizeKeepsWhatFitsAndPullsTheCursorIn) {
  Terminal t;
  // An unbound terminal starts as 24 x 80; maxRow and maxCol are the highest valid indexes, while
  // resize takes counts. The cursor's column 70 is cut to 39, and added rows are blank in 0x07.
  EXPECT_EQ(t.maxRow(), 23);
  EXPECT_EQ(t.maxCol(), 79);
  t.WriteAt(1, 2, "hello");
  t.SetPos(20, 70);
  t.resize(300, 40);
  EXPECT_EQ(t.maxRow(), 299);
  EXPECT_EQ(t.text(1, 2, 5), "hello");
  EXPECT_EQ(t.cursorCol(), 39);
  EXPECT_EQ(t.cell(250, 10).ch, ' ');
  EXPECT_EQ(t.cell(250, 10).color, 0x07);
}

TEST(TerminalRelease, RefreshesPendingBatchAndReleasesOnce) {
  FakeDriverLog log;
  {
    Terminal t;
    t.bind(std::make_unique<FakeDriver>(log, 5, 10), "");
    log.spans.clear();
    t.DispBegin();
    t.PutText(0, 0, "zz");
    // The batch is still open here, so the release itself must send the span. The terminal is
    // destroyed afterwards without a driver, at the end of the inner block.
    t.release();
    EXPECT_TRUE(log.released);
    ASSERT_EQ(log.spans.size(), 1u) << "release shows what a batch held back";
    EXPECT_EQ(t.driver(), nullptr);
  }
}

}  // namespace
}  // namespace rankfreq::console
