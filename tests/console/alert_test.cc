/*
 * Checks the alert box in three stages: how a message breaks into lines, where frame, text and
 * buttons land on a given screen, and how a live box answers keys and clicks. The first two stages
 * call plain functions with a message and a screen size. The live tests queue keys in the
 * recording driver's log before calling alert, which reads them and returns the choice counted
 * from 1, or 0 for Esc. The drawing and mouse tests reuse the coordinates of the 80 by 25 layout,
 * so a change of layout reaches them too.
 */
#include "console/alert.h"

#include <gtest/gtest.h>

#include "bound_terminal.h"
#include "console/key_codes.h"
#include "console/terminal.h"

namespace rankfreq::console {
namespace {

const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};

struct LinesCase {
  const char* name;
  std::string message;
  int cols;
  std::vector<std::string> lines;
};

class AlertLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(AlertLinesTest, Breaks) { EXPECT_EQ(alertLines(GetParam().message, GetParam().cols), GetParam().lines); }

// Without a blank inside the width a line runs on to the next blank, but not past the longest
// length: 30 x's end at the blank after them, while 40 are cut into 36 and 4. The 29-character
// file name is over 27 and still stays whole.
INSTANTIATE_TEST_SUITE_P(
    Width, AlertLinesTest,
    ::testing::Values(
        LinesCase{"SplitAtSemicolons", "one;two;", 80, {"one", "two", ""}},
        // 40 columns: W = 27, longest line C - 4 = 36.
        LinesCase{"LastBlankWithinWidth",
                  "Error DBFNTX/1001  Open error: averyveryverylongfilename.dbf",
                  40,
                  {"Error DBFNTX/1001  Open", "error:", "averyveryverylongfilename.dbf"}},
        LinesCase{"GrowsToFirstBlankAfterWidth", std::string(30, 'x') + " yy", 40, {std::string(30, 'x'), "yy"}},
        LinesCase{"CutAfterLongestWithoutBlank", std::string(40, 'x'), 40, {std::string(36, 'x'), "xxxx"}},
        LinesCase{"BlankAtWidthBreaksThere", std::string(27, 'a') + " b", 40, {std::string(27, 'a'), "b"}},
        LinesCase{"TrailingBlankLeavesNoEmptyLine", std::string(27, 'a') + " ", 40, {std::string(27, 'a')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlertLayout, TwoLinesThreeButtonsOn80By25) {
  const AlertLayout box = layoutAlert("Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)", kQuitRetryDefault, 25, 80);
  // The longer line has 37 characters and the frame adds 4 columns, so left is (80 - 41) / 2 = 19,
  // rounded down. Two lines plus 4 rows make 6, so top is (25 - 6) / 2 = 9.
  EXPECT_EQ(box.innerWidth, 37);
  EXPECT_EQ(box.top, 9);
  EXPECT_EQ(box.bottom, 14);
  EXPECT_EQ(box.left, 19);
  EXPECT_EQ(box.right, 59);
  EXPECT_EQ(box.lineCols, (std::vector<int>{21, 33}));
  EXPECT_EQ(box.buttonRow, 13);
  // Padded with blanks the buttons take 6, 7 and 9 columns and stand 2 apart, 26 in all; centred
  // in 37 columns from 21 they start at 21 + 5.
  EXPECT_EQ(box.buttonCols, (std::vector<int>{26, 34, 43}));
}

TEST(AlertLayout, ShortSingleLineIsWidened) {
  const AlertLayout box = layoutAlert("Error BASE/1003  Variable does not exist: X", {"Quit"}, 25, 80);
  EXPECT_EQ(box.innerWidth, 47);  // 43 + 4
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.bottom, 14);
  EXPECT_EQ(box.left, 14);
  EXPECT_EQ(box.right, 64);
  EXPECT_EQ(box.lineCols, (std::vector<int>{18}));
  EXPECT_EQ(box.buttonRow, 13);
  EXPECT_EQ(box.buttonCols, (std::vector<int>{36}));
}

TEST(AlertLayout, NarrowScreenBreaksLinesAndCapsRows) {
  const AlertLayout box = layoutAlert("Error DBFNTX/1001  Open error: averyveryverylongfilename.dbf;(DOS Error 2)",
                                      kQuitRetryDefault, 25, 40);
  ASSERT_EQ(box.lines.size(), 4u);
  EXPECT_EQ(box.innerWidth, 29);
  EXPECT_EQ(box.top, 8);
  EXPECT_EQ(box.bottom, 15);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.right, 35);
  EXPECT_EQ(box.lineCols[0], 8);
  EXPECT_EQ(box.lineCols[2], 5);
  EXPECT_EQ(box.buttonRow, 14);
  EXPECT_EQ(box.buttonCols[0], 6);

  // Six lines would need 10 rows, so three are dropped and the box fills the screen.
  const AlertLayout low = layoutAlert("a;b;c;d;e;f", {"Ok"}, 7, 40);
  EXPECT_EQ(low.lines.size(), 3u) << "at most R - 4 lines";
  EXPECT_EQ(low.top, 0);
  EXPECT_EQ(low.bottom, 6);
}

class AlertKeys : public testing::BoundTerminal {
 protected:
  int show(std::initializer_list<int> keys) {
    type(keys);
    return alert("Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)", kQuitRetryDefault);
  }
};

TEST_F(AlertKeys, ChoosesByKeys) {
  struct Case {
    std::vector<int> keys;
    int chosen;
  };
  // Moves wrap both ways, so Left from Quit lands on Default, 3. A first letter in either case
  // chooses at once, without Enter.
  const Case cases[] = {
      {{key::Enter}, 1},
      {{' '}, 1},
      {{key::Right, key::Enter}, 2},
      {{key::Tab, key::Tab, key::Tab, key::Enter}, 1},  // from the last back to the first
      {{key::Left, ' '}, 3},
      {{key::ShiftTab, key::ShiftTab, key::Enter}, 2},
      {{'d'}, 3},
      {{'R'}, 2},
      {{'x', key::F1, 'q'}, 1},  // other keys are ignored
      {{key::Esc}, 0},
  };
  for (const Case& c : cases) {
    log.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(alert("Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)", kQuitRetryDefault), c.chosen)
        << "first key " << c.keys.front();
  }
}

TEST_F(AlertKeys, MouseClickOnAButtonText) {
  // Buttons at columns 26 (" Quit "), 34 (" Retry "), 43 (" Default ") of row 13.
  // The first click hits the blank before "Retry" and is ignored; the second
  // hits its "R".
  const int clickCols[] = {34, 35};
  int clicks = 0;
  log.mouseRow = 13;
  // The position sits in the log, not beside the key code, so each click is queued only when the
  // one before has been read; queued together, both would carry the last column.
  log.onRead = [&] {
    if (log.keys.empty() && clicks < 2) {
      log.mouseCol = clickCols[clicks++];
      log.keys.push_back(key::LeftDown);
    }
  };
  EXPECT_EQ(alert("Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)", kQuitRetryDefault), 2);
  EXPECT_EQ(clicks, 2);
}

TEST_F(AlertKeys, DrawsInItsColoursHidesTheCursorAndRestoresTheScreen) {
  Terminal& t = terminal();
  t.PutText(10, 20, "underneath", 0x1E);
  t.SetPos(3, 4);
  bool checked = false;
  log.onRead = [&] {
    // Only the first read is checked: Right then moves the highlight off Quit, and the colours
    // expected below would no longer hold.
    if (checked) return;
    checked = true;
    EXPECT_EQ(t.cell(9, 19).ch, 0xDA);
    EXPECT_EQ(t.cell(9, 19).color, kAlertColor);
    EXPECT_EQ(t.cell(14, 59).ch, 0xD9);
    EXPECT_EQ(t.text(10, 21, 37), "Error DBFNTX/1001  Open error: cr.dbf");
    EXPECT_EQ(t.cell(10, 21).color, kAlertColor);
    EXPECT_EQ(t.text(11, 33, 13), "(DOS Error 2)");
    EXPECT_EQ(t.text(13, 26, 6), " Quit ");
    EXPECT_EQ(t.cell(13, 27).color, kAlertCurrentButton);
    EXPECT_EQ(t.text(13, 34, 7), " Retry ");
    EXPECT_EQ(t.cell(13, 35).color, kAlertColor);
    EXPECT_EQ(log.cursorStyle, 0);
  };
  EXPECT_EQ(show({key::Right, key::Enter}), 2);
  EXPECT_TRUE(checked);
  EXPECT_EQ(t.text(10, 20, 10), "underneath");
  EXPECT_EQ(t.cell(10, 20).color, 0x1E);
  EXPECT_EQ(t.cell(9, 19).ch, ' ');
  EXPECT_EQ(t.cursorRow(), 3);
  EXPECT_EQ(t.cursorCol(), 4);
  EXPECT_EQ(log.cursorStyle, 1);
}

TEST_F(AlertKeys, LineFormOnAStream) {
  // Without a full screen the alert is a prompt in the text stream, and only the accepted key is
  // echoed.
  bind(25, 80, false);
  type({'x', key::Enter, 'r'});
  EXPECT_EQ(alert("Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)", kQuitRetryDefault), 2);
  EXPECT_EQ(log.consoleText, "\r\nError DBFNTX/1001  Open error: cr.dbf\r\n(DOS Error 2) (Quit, Retry, Default) r");
  type({key::Esc});
  EXPECT_EQ(alert("m", {"", ""}), 0);
  type({'o'});
  EXPECT_EQ(alert("m", {}), 1) << "no choices: a single Ok";
}

TEST_F(AlertKeys, LineFormOnATinyScreen) {
  // The frame and button rows alone take 4 rows, leaving none for the message, so even a full
  // screen gets the line form.
  bind(4, 80);
  type({'d'});
  EXPECT_EQ(alert("msg", kQuitRetryDefault), 3);
  EXPECT_EQ(terminal().text(1, 0, 30), "msg (Quit, Retry, Default) d  ");
}

}  // namespace
}  // namespace rankfreq::console
