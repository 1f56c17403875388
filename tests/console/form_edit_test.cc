// Editing operations of an entry field buffer, driven as tables of key sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/get_edit.h"

namespace rankfreq::console {
namespace {

// One step of a sequence: an editing operation, with a character for the typing ones.
struct Step {
  char op;  // o overStrike, i insert, R right, L left, H home, E end, w wordRight,
            // b wordLeft, B backSpace, D delete, Y delEnd, T delWordRight, W delWordLeft
  char c = 0;
};

// Makes one step per character, all with the same op: typed('o', "20") is an overstrike of '2'
// followed by an overstrike of '0'.
std::vector<Step> typed(char op, const std::string& text) {
  std::vector<Step> steps;
  for (char c : text) steps.push_back({op, c});
  return steps;
}

// Sends a step to the editing function its letter stands for and hands back that function's
// effect. Only 'o' and 'i' read step.c, so the other steps can leave it at 0.
EditEffect apply(GetEditState& s, const Step& step) {
  switch (step.op) {
    case 'o': return editOverStrike(s, step.c);
    case 'i': return editInsert(s, step.c);
    case 'R': return editRight(s);
    case 'L': return editLeft(s);
    case 'H': return editHome(s);
    case 'E': return editEnd(s);
    case 'w': return editWordRight(s);
    case 'b': return editWordLeft(s);
    case 'B': return editBackSpace(s);
    case 'D': return editDelete(s);
    case 'Y': return editDelEnd(s);
    case 'T': return editDelWordRight(s);
    case 'W': return editDelWordLeft(s);
  }
  // A letter without a case above fails the test but does not stop it, and None merely gives the
  // function a result. A new operation needs both a letter in Step and a case here.
  ADD_FAILURE() << "unknown step " << step.op;
  return EditEffect::None;
}

// A row gives the starting field, the steps and the state wanted after the last of them. Positions
// count from 1, so position 4 of "1965" is the '5'.
struct EditCase {
  const char* name;
  std::string buffer;
  int pos;
  std::vector<Step> steps;
  std::string wantBuffer;
  int wantPos;
  bool wantChanged;
  bool wantTypeOut;
  EditEffect wantLastEffect;
};

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, GivesBufferCursorAndFlags) {
  const EditCase& c = GetParam();
  GetEditState s;
  s.cBuffer = c.buffer;
  s.nPos = c.pos;
  // The field width comes from the starting text, so a row has to spell out its trailing blanks:
  // "19  " is a field of four positions holding two digits.
  s.nMaxEdit = static_cast<int>(c.buffer.size());
  EditEffect last = EditEffect::None;
  // Each step overwrites the effect of the one before, so wantLastEffect speaks for the final step
  // alone. In DeleteThenType it belongs to the overstrike, not to the delete.
  for (const Step& step : c.steps) last = apply(s, step);
  EXPECT_EQ(s.cBuffer, c.wantBuffer);
  EXPECT_EQ(s.nPos, c.wantPos);
  EXPECT_EQ(s.lChanged, c.wantChanged);
  // Both flags are held to the same expectation: in these rows an edit sets them together and a
  // plain cursor move sets neither.
  EXPECT_EQ(s.lEdit, c.wantChanged);
  EXPECT_EQ(s.typeOut, c.wantTypeOut);
  EXPECT_EQ(last, c.wantLastEffect);
  // Deleting has to refill the field with blanks from the right, and inserting has to drop what is
  // pushed out: backspace at 3 turns "1965" into "165 ", and inserting '2' at 1 gives "2196"
  // without the '5'.
  EXPECT_EQ(s.cBuffer.size(), c.buffer.size()) << "the buffer keeps its length";
}

using E = EditEffect;
// The cursor never passes the last position. Four overstrikes from position 1 leave it at 4 with
// typeOut set, while two leave it at 3 with typeOut clear. Moves that have nowhere to go, such as
// right at 4 or left at 1, also want typeOut with effect None, but a backspace at 1 wants None
// without it.
const EditCase kEditCases[] = {
    // Typing over the whole field fills the last position and flags typeOut.
    {"OverstrikeFillsField", "1965", 1, typed('o', "1970"), "1970", 4, true, true, E::Repaint},
    {"OverstrikeTwoChars", "1965", 1, typed('o', "20"), "2065", 3, true, false, E::Repaint},
    // The same digits again still count as a change.
    {"OverstrikeSameDigits", "1965", 1, typed('o', "19"), "1965", 3, true, false, E::Repaint},
    {"InsertPushesLastOff", "1965", 1, typed('i', "2"), "2196", 2, true, false, E::Repaint},
    {"InsertAtLastPosition", "1965", 4, typed('i', "7"), "1967", 4, true, true, E::Repaint},
    {"RightAtEndStays", "1965", 4, {{'R'}}, "1965", 4, false, true, E::None},
    {"RightMoves", "1965", 2, {{'R'}}, "1965", 3, false, false, E::Move},
    {"LeftAtStartStays", "1965", 1, {{'L'}}, "1965", 1, false, true, E::None},
    {"LeftMoves", "1965", 3, {{'L'}}, "1965", 2, false, false, E::Move},
    {"HomeGoesToOne", "1965", 4, {{'H'}}, "1965", 1, false, false, E::Move},
    {"EndStopsAfterText", "19  ", 1, {{'E'}}, "19  ", 3, false, false, E::Move},
    {"EndTwiceGoesToLast", "19  ", 1, {{'E'}, {'E'}}, "19  ", 4, false, false, E::Move},
    {"EndOnFullField", "1965", 1, {{'E'}}, "1965", 4, false, false, E::Move},
    {"EndOnBlankField", "    ", 3, {{'E'}}, "    ", 1, false, false, E::Move},
    {"BackspaceAtStartDoesNothing", "1965", 1, {{'B'}}, "1965", 1, false, false, E::None},
    {"BackspaceDeletesLeft", "1965", 3, {{'B'}}, "165 ", 2, true, false, E::Repaint},
    {"DeleteAtStart", "1965", 1, {{'D'}}, "965 ", 1, true, false, E::Repaint},
    {"DeleteAtLast", "1965", 4, {{'D'}}, "196 ", 4, true, false, E::Repaint},
    {"DelEndFromThree", "1965", 3, {{'Y'}}, "19  ", 3, true, false, E::Repaint},
    {"DelWordRightWholeField", "1965", 1, {{'T'}}, "    ", 1, true, false, E::Repaint},
    {"DelWordRightAtLastDoesNothing", "1965", 4, {{'T'}}, "1965", 4, false, true, E::None},
    {"DelWordRightTakesTheBlank", "ab cd", 1, {{'T'}}, "cd   ", 1, true, false, E::Repaint},
    {"WordRightToNextWord", "ab cd", 1, {{'w'}}, "ab cd", 4, false, false, E::Move},
    {"WordRightRunsOffToLast", "abcde", 2, {{'w'}}, "abcde", 5, false, false, E::Move},
    {"WordRightAtLast", "ab cd", 5, {{'w'}}, "ab cd", 5, false, true, E::None},
    {"WordLeftFromWordStart", "ab cd", 4, {{'b'}}, "ab cd", 1, false, false, E::Move},
    {"WordLeftAtStart", "ab cd", 1, {{'b'}}, "ab cd", 1, false, true, E::None},
    {"WordLeftOverBlanks", "ab  cd ef", 8, {{'b'}}, "ab  cd ef", 5, false, false, E::Move},
    {"DelWordLeftFromWordStart", "ab cd", 4, {{'W'}}, "cd   ", 1, true, false, E::Repaint},
    {"DelWordLeftOnBlank", "ab cd", 3, {{'W'}}, "cd   ", 1, true, false, E::Repaint},
    // Typing then undoing nothing: positions after a delete keep counting from the cursor.
    {"DeleteThenType", "1965", 1, {{'D'}, {'o', '2'}}, "265 ", 2, true, false, E::Repaint},
};

// The lambda names each test after its row; googletest needs these names to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Get, EditTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rankfreq::console
