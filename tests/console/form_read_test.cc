// The read over the two-field year form: exit rules, editing keys through the
// key table, assignment and the screen the form paints.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/colors.h"
#include "console/get.h"
#include "console/key_codes.h"
#include "console/key_input.h"
#include "console/read_context.h"
#include "console/screen_ops.h"
#include "console/terminal.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace rankfreq::console {
namespace {

using runtime::Value;

constexpr int kSnapshotKey = key::F2;  // bound to a block that records the screen mid-read

// A copy of the screen taken while the read is running, because READMODAL moves the cursor away
// before it returns. Each colour is that of the first cell of its field.
struct Snapshot {
  std::string scoreboard;  // row 0, columns 60..62
  std::string field1, field2;
  int color1 = 0, color2 = 0;
  int cursorRow = 0, cursorCol = 0;
};

// Runs a real read against the shared terminal and settings, with the variables kept in a map.
// SetUp connects that map and the snapshot key to the library, tests queue their keys in the
// type-ahead buffer, and READMODAL takes them from there.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::settings().reset();
    terminal().SetColorStr(kDefaultColorString);
    INKEY();  // the key reader sizes its buffer on first use, emptying it
    terminal().typeAhead().clear();
    SCROLL();
    SETPOS(0, 0);
    vars_ = {{"byear", Value::character("1965")}, {"eyear", Value::character("1965")}};
    // Looks the name up at the time of the call, so an entry added to the map later is found too.
    // A name that is not in the map gives nullopt, which is how a test gets an undefined variable.
    setVariableBlockFinder([this](std::string_view name) -> std::optional<AccessBlock> {
      auto it = vars_.find(std::string(name));
      if (it == vars_.end()) return std::nullopt;
      // The blocks keep this pointer after the lookup returns. That works because std::map does
      // not move its entries when others are added, and assigning to vars_["byear"] changes the
      // same entry; a vector or an unordered erase and refill would break it.
      Value* slot = &it->second;
      return AccessBlock{[slot] { return *slot; }, [slot](const Value& v) { *slot = v; }};
    });
    SETKEY(kSnapshotKey, [this](std::string_view, int, std::string_view) {
      Terminal& t = terminal();
      snapshots_.push_back({t.text(0, 60, 3), t.text(15, 16, 4), t.text(16, 16, 4), t.cell(15, 16).color,
                            t.cell(16, 16).color, t.cursorRow(), t.cursorCol()});
      return true;
    });
  }
  // The finder and the key block both capture this fixture, and they live in registries that
  // outlast it. They have to be taken out here, or the next lookup or key press would use a
  // destroyed object.
  void TearDown() override {
    SETKEY(kSnapshotKey, KeyBlock{});
    setVariableBlockFinder({});
    terminal().typeAhead().clear();
    runtime::settings().reset();
  }

  // The dialogue's form: labels at rows 15 and 16, fields one column after them.
  void buildForm() {
    // Both labels are 14 characters wide, "Last year?" being padded to match. From column 1 they
    // end at column 14, column 15 stays empty, and both fields start at column 16.
    sayGet(getList_, 15, 1, "Initial year? ", "byear");
    sayGet(getList_, 16, 1, "Last year?    ", "eyear");
  }

  // Queues the whole script before the read starts, so the keys must include whatever ends it;
  // nothing is added later except by a key block.
  bool runWith(const std::vector<int>& keys) {
    buildForm();
    for (int k : keys) terminal().typeAhead().put(k);
    const bool updated = READMODAL(getList_);
    // Keys left over mean that the read ended sooner than the script intended, which could
    // otherwise still give the wanted values by chance.
    EXPECT_TRUE(terminal().typeAhead().empty()) << "the read ended before taking every key";
    return updated;
  }

  // Indexing the map creates an entry for an unknown name, and from then on the finder would
  // report that name as defined. Use it with names that exist.
  std::string var(const char* name) { return std::string(vars_[name].text()); }

  std::map<std::string, Value> vars_;
  // sayGet appends to this list, so buildForm belongs in a test once; a second call would add the
  // same two fields again.
  GetListType getList_;
  std::vector<Snapshot> snapshots_;
};

// The last two members have defaults and most rows omit them. A row that sets byear must also fill
// setting, with 0 for no change, as EndOnceStopsAfterText does.
struct ReadCase {
  const char* name;
  std::vector<int> keys;
  std::string wantByear, wantEyear;
  bool wantUpdated;
  int setting = 0;             // a logical setting switched on (or off for ESCAPE) for this case
  std::string byear = "1965";  // the first field's starting text
};

class ReadTable : public FormTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, EndsWithTheseValues) {
  const ReadCase& c = GetParam();
  // Escape is already on after the reset, as EscOnFirstUndoes relies on, so the useful case is
  // switching it off. The other settings used here are switched on.
  if (c.setting == runtime::SET_ESCAPE) {
    runtime::SET(c.setting, Value::logical(false));
  } else if (c.setting != 0) {
    runtime::SET(c.setting, Value::logical(true));
  }
  // Has to come before runWith, which builds the form: a field paints its value as soon as it is
  // made.
  vars_["byear"] = Value::character(c.byear);
  const bool updated = runWith(c.keys);
  EXPECT_EQ(var("byear"), c.wantByear);
  EXPECT_EQ(var("eyear"), c.wantEyear);
  EXPECT_EQ(updated, c.wantUpdated);
  // UPDATED() still answers for the read that has just ended, and must agree with what READMODAL
  // returned.
  EXPECT_EQ(UPDATED(), c.wantUpdated);
  // However the read ends, by Enter, Esc, PgDn or an arrow with SET_EXIT, the cursor is left at
  // the start of the row above the last one.
  EXPECT_EQ(ROW(), MAXROW() - 1);
  EXPECT_EQ(COL(), 0);
}

const int kEnter = key::Enter;
// A filled field passes the focus on by itself, so "1970" needs one Enter to end the read, while a
// lone '2' needs two. In EscAfterEditingFirst the fourth digit assigns "2000", the '7' goes into
// the second field, and Esc throws away only that '7'. With SET_CONFIRM the focus stays after
// "1980", so '5' replaces the last digit and gives "1985". In EndTwiceReachesLast, End stops at 3
// and then at 4, so '7' makes "19 7" and fills the field.
const ReadCase kReadCases[] = {
    {"EnterOnBothFields", {kEnter, kEnter}, "1965", "1965", false},
    {"TypingFillsFieldAndMovesOn", {'1', '9', '7', '0', kEnter}, "1970", "1965", true},
    {"SameDigitsCountAsChange", {'1', '9', '6', '5', kEnter}, "1965", "1965", true},
    {"TwoFieldsTyped", {'1', '9', '8', '0', '1', '9', '9', '5'}, "1980", "1995", true},
    {"DownOnLastFieldStays", {kEnter, key::Down, '2', kEnter}, "1965", "2965", true},
    {"TabOnLastFieldStays", {kEnter, key::Tab, '2', kEnter}, "1965", "2965", true},
    {"UpOnFirstFieldStays", {key::Up, '2', kEnter, kEnter}, "2965", "1965", true},
    {"ShiftTabOnFirstFieldStays", {key::ShiftTab, '2', kEnter, kEnter}, "2965", "1965", true},
    {"UpFromSecondField", {kEnter, key::Up, '3', kEnter, kEnter}, "3965", "1965", true},
    {"CtrlHomeGoesToFirst", {kEnter, key::CtrlHome, '4', kEnter, kEnter}, "4965", "1965", true},
    {"PgDnEndsAtOnce", {key::PgDn}, "1965", "1965", false},
    {"CtrlCActsAsPgDn", {key::CtrlC}, "1965", "1965", false},
    {"PgUpAssignsEditedField", {'2', 18}, "2965", "1965", true},
    {"CtrlWOnSecondField", {kEnter, '7', key::CtrlW}, "1965", "7965", true},
    {"EscAfterEditingFirst", {'2', '0', '0', '0', '7', key::Esc}, "2000", "1965", true},
    {"EscOnFirstUndoes", {'2', key::Esc}, "1965", "1965", false},
    {"EscIgnoredWhenOff", {'2', key::Esc, kEnter, kEnter}, "2965", "1965", true, runtime::SET_ESCAPE},
    {"InsertModeShiftsRight", {key::Ins, '2', kEnter, kEnter}, "2196", "1965", true},
    {"InsertSettingShiftsRight", {'2', kEnter, kEnter}, "2196", "1965", true, runtime::SET_INSERT},
    {"DelAtFirstPosition", {key::Del, kEnter, kEnter}, "965 ", "1965", true},
    {"BackspaceAtFirstDoesNothing", {key::Backspace, kEnter, kEnter}, "1965", "1965", false},
    {"CtrlYFromThird", {key::Right, key::Right, key::CtrlY, kEnter, kEnter}, "19  ", "1965", true},
    {"CtrlTAtFirst", {key::CtrlT, kEnter, kEnter}, "    ", "1965", true},
    {"CtrlUUndoesEdits", {'2', '0', key::CtrlU, kEnter, kEnter}, "1965", "1965", false},
    {"EndOnceStopsAfterText", {key::End, '7', kEnter, kEnter}, "197 ", "1965", true, 0, "19  "},
    {"EndTwiceReachesLast", {key::End, key::End, '7', kEnter}, "19 7", "1965", true, 0, "19  "},
    {"RightAtLastStays", {key::End, key::Right, '8', kEnter}, "1968", "1965", true},
    {"ExitOnUpFromFirstEnds", {key::Up}, "1965", "1965", false, runtime::SET_EXIT},
    {"ExitOnDownFromLastEnds", {kEnter, key::Down}, "1965", "1965", false, runtime::SET_EXIT},
    {"ConfirmKeepsFocusWhenFull",
     {'1', '9', '8', '0', '5', kEnter, kEnter},
     "1985",
     "1965",
     true,
     runtime::SET_CONFIRM},
    {"UnlistedKeysIgnored", {key::F3, key::AltC + 1, 1002, kEnter, kEnter}, "1965", "1965", false},
};

INSTANTIATE_TEST_SUITE_P(Form, ReadTable, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, FieldsArePaintedAtTheirPlaces) {
  buildForm();
  Terminal& t = terminal();
  EXPECT_EQ(t.text(15, 1, 14), "Initial year? ");
  EXPECT_EQ(t.text(16, 1, 14), "Last year?    ");
  EXPECT_EQ(t.text(15, 16, 4), "1965");
  // A colour byte has the background in its high four bits and the foreground in its low four: N/W
  // is 0x70 and W/N is 0x07.
  EXPECT_EQ(t.cell(15, 16).color, 0x70);
  // Column 15 is the gap between label and field, so it must keep the standard colour.
  EXPECT_EQ(t.cell(15, 15).color, 0x07);
  EXPECT_EQ(t.cell(16, 19).color, 0x70);
  EXPECT_EQ(getList_[0]->nCol, 16);
  EXPECT_EQ(getList_[0]->cColorString, "N/W,N/W,W/N,W+/N");
  // An unfocused display leaves the cursor right after the field.
  EXPECT_EQ(t.cursorRow(), 16);
  // The last field painted starts at column 16 and is 4 wide, which puts the cursor at 20.
  EXPECT_EQ(t.cursorCol(), 20);
}

TEST_F(FormTest, PromptScreenAndScoreboard) {
  // Marks the scoreboard columns beforehand, so that blanks in the first snapshot show that the
  // read itself cleared them.
  terminal().PutText(0, 60, "xyz");
  // The snapshots fall at the prompt, after Ins turns insert mode on, after Ins turns it off
  // again, and after Enter has moved to the second field.
  runWith({kSnapshotKey, key::Ins, kSnapshotKey, key::Ins, kSnapshotKey, kEnter, kSnapshotKey, kEnter});
  ASSERT_EQ(snapshots_.size(), 4u);
  const Snapshot& atPrompt = snapshots_[0];
  EXPECT_EQ(atPrompt.scoreboard, "   ");
  EXPECT_EQ(atPrompt.field1, "1965");
  EXPECT_EQ(atPrompt.color1, 0x70);
  EXPECT_EQ(atPrompt.color2, 0x70);
  EXPECT_EQ(atPrompt.cursorRow, 15);
  EXPECT_EQ(atPrompt.cursorCol, 16);
  EXPECT_EQ(snapshots_[1].scoreboard, "Ins");
  EXPECT_EQ(snapshots_[2].scoreboard, "   ");
  EXPECT_EQ(snapshots_[3].cursorRow, 16);
  EXPECT_EQ(snapshots_[3].cursorCol, 16);
}

// The counterpart of the test above: with the setting off, neither the start of the read nor Ins
// may touch these columns, so the mark must survive.
TEST_F(FormTest, ScoreboardOffPaintsNothing) {
  runtime::SET(runtime::SET_SCOREBOARD, Value::logical(false));
  terminal().PutText(0, 60, "xyz");
  runWith({key::Ins, kSnapshotKey, kEnter, kEnter});
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_EQ(snapshots_[0].scoreboard, "xyz");
}

// The fourth digit fills the first field and moves the focus before the snapshot is taken. The
// cursor in row 16 proves the move, and field1 then shows how the field was left.
TEST_F(FormTest, FieldIsLeftRepaintedWithTheAssignedValue) {
  runWith({'1', '9', '7', '0', kSnapshotKey, kEnter});
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_EQ(snapshots_[0].field1, "1970");
  EXPECT_EQ(snapshots_[0].color1, 0x70);
  EXPECT_EQ(snapshots_[0].cursorRow, 16);
  EXPECT_EQ(snapshots_[0].cursorCol, 16);
}

// A nullopt in given means that no colour string is passed, so the result comes from the
// terminal's colour table.
struct ColorCase {
  const char* colors;                // the colour table when the field is made
  std::optional<std::string> given;  // an explicit colour string
  const char* want;
};

class GetColorTable : public FormTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(GetColorTable, NormalisesTheColorString) {
  terminal().SetColorStr(GetParam().colors);
  GetPtr get = GETNEW(1, 1, AccessBlock{}, "", std::nullopt, GetParam().given);
  EXPECT_EQ(get->cColorString, GetParam().want);
}

// The result has four colours. From the table "W+/B,GR+/R" the enhanced GR+/R fills the first two
// and the standard W+/B becomes the third. In "w+/b,,x" the letters are raised to capitals, the
// empty second and absent fourth colours come out equal to the first, and the unknown x becomes
// N/N.
const ColorCase kColorCases[] = {
    {"W/N,N/W,N/N,N/N,N/W", std::nullopt, "N/W,N/W,W/N,W+/N"},
    // Setting the enhanced colour also sets the unselected one.
    {"W+/B,GR+/R", std::nullopt, "GR+/R,GR+/R,W+/B,N/N"},
    {"W/N", std::string("w+/b,,x"), "W+/B,W+/B,N/N,W+/B"},
    {"W/N", std::string(""), "N/N,N/N,N/N,N/N"},
};

INSTANTIATE_TEST_SUITE_P(Form, GetColorTable, ::testing::ValuesIn(kColorCases));

TEST_F(FormTest, DelimitersFrameTheUnfocusedField) {
  // Must be set before the form is built, since the column of a field is settled when it is made.
  runtime::SET(runtime::SET_DELIMITERS, Value::logical(true));
  buildForm();
  Terminal& t = terminal();
  // The field moves one column further to make room for the opening delimiter.
  EXPECT_EQ(getList_[0]->nCol, 17);
  // The opening delimiter takes column 16, the text 17 to 20 and the closing one 21, so the cursor
  // ends at 22.
  EXPECT_EQ(t.text(15, 16, 6), ":1965:");
  EXPECT_EQ(t.cell(15, 16).color, 0x70);
  EXPECT_EQ(t.cursorCol(), 22);
}

TEST_F(FormTest, ReadRegistryOutsideARead) {
  EXPECT_FALSE(READKILL(true)) << "without an active read READKILL does nothing";
  EXPECT_EQ(activeRead(), nullptr);
  GetListType empty;
  // Puts the cursor somewhere else first, so the checks below show that even a read of an empty
  // list moves it.
  SETPOS(3, 3);
  EXPECT_FALSE(READMODAL(empty));
  EXPECT_EQ(ROW(), MAXROW() - 1);
  EXPECT_EQ(COL(), 0);
  // Returns the setting as it was before the call, hence false here and true from the next call.
  EXPECT_FALSE(READINSERT(true));
  EXPECT_TRUE(READINSERT());
  EXPECT_TRUE(runtime::settings().insert());
}

// F4 is the last key and no Enter follows, so only the kill can end this read. Afterwards no read
// is active, but the finished one can still be inspected through lastRead().
TEST_F(FormTest, KillReadFromAKeyBlockEndsTheRead) {
  SETKEY(key::F4, [](std::string_view procedure, int, std::string_view variable) {
    EXPECT_EQ(variable, "byear");
    (void)procedure;
    READKILL(true);
    return true;
  });
  const bool updated = runWith({'2', key::F4});
  // TearDown removes just the snapshot key, so a test that binds another key has to unbind it.
  SETKEY(key::F4, KeyBlock{});
  // The key block assigns the edited field before it runs.
  EXPECT_EQ(var("byear"), "2965");
  EXPECT_TRUE(updated);
  EXPECT_EQ(activeRead(), nullptr);
  ASSERT_NE(lastRead(), nullptr);
  EXPECT_TRUE(lastRead()->lKillRead);
}

TEST_F(FormTest, FieldOfANumberIsShownAndPassedOver) {
  vars_["byear"] = Value::integer(1980, 4);
  // The numeric field takes no focus, so '7' lands on the first digit of "1965" in the second
  // field, and a single Enter ends the read.
  const bool updated = runWith({'7', kEnter});
  EXPECT_EQ(vars_["byear"].asInt64(), 1980) << "the number is never overwritten";
  EXPECT_EQ(var("eyear"), "7965") << "the first key already reached the second field";
  EXPECT_TRUE(updated);
  EXPECT_EQ(terminal().text(15, 16, 4), "1980");
}

TEST_F(FormTest, GetFindsAFieldBeforeAVariable) {
  Value field = Value::character("FLD1");
  // The finder refers to the local variable above, so it has to be cleared before the test
  // returns.
  setFieldBlockFinder([&field](std::string_view name) -> std::optional<AccessBlock> {
    if (name != "byear") return std::nullopt;
    return AccessBlock{[&field] { return field; }, [&field](const Value& v) { field = v; }};
  });
  sayGet(getList_, 15, 1, "Initial year? ", "byear");
  // runWith would build both fields; this form has one, so its keys are queued by hand and one
  // Enter ends it.
  terminal().typeAhead().put('2');
  terminal().typeAhead().put(key::Enter);
  READMODAL(getList_);
  setFieldBlockFinder({});
  EXPECT_EQ(field.text(), "2LD1");
  EXPECT_EQ(var("byear"), "1965") << "the variable of the same name is left alone";
}

// Access by name goes through the finder, which fails and raises the error. The handler adds the
// variable and returns true, the lookup is tried again, and this time it succeeds.
TEST_F(FormTest, UndefinedNameRaisesOnAccessAndRetries) {
  std::vector<runtime::ErrorInfo> raised;
  runtime::setErrorHandler([this, &raised](runtime::ErrorInfo& info) {
    raised.push_back(info);
    vars_["nosuch"] = Value::character("made");  // the retry finds it now
    return Value::logical(true);
  });
  GetPtr get = internal::GET(AccessBlock{}, "nosuch");
  EXPECT_TRUE(raised.empty()) << "creating the field reads nothing";
  EXPECT_EQ(get->varGet().text(), "made");
  // The handler refers to the local list of errors, so it is removed before that list goes away.
  runtime::setErrorHandler({});
  // One error and no more: the second attempt found the variable.
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].subSystem, "BASE");
  EXPECT_EQ(raised[0].subCode, 1003);
  EXPECT_EQ(raised[0].genCode, 14);
  EXPECT_EQ(raised[0].operation, "NOSUCH");
  EXPECT_TRUE(raised[0].canRetry());
}

}  // namespace
}  // namespace rankfreq::console
