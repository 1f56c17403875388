// Editing operations of an entry field's text buffer, as pure logic.
//
// A focused character field edits a fixed-length buffer; positions are 1-based
// and every position 1..nMaxEdit is editable (no picture). The operations never
// change the buffer's length: insertion drops the last character, deletion pulls
// a blank in at the end. Each operation reports what the field must do on the
// screen afterwards, so the `Get` can repaint or just move the cursor.
#pragma once

#include <string>

namespace rankfreq::console {

struct GetEditState {
  std::string cBuffer;    // the edit buffer (length nMaxEdit while focused)
  int nPos = 0;           // cursor position, 1-based; 0 when unfocused
  int nMaxEdit = 0;       // last editable position
  bool lChanged = false;  // the buffer was modified since the focus was taken
  bool lEdit = false;     // a character has been typed or deleted
  bool typeOut = false;   // a movement tried to leave the buffer, or typing filled it
  bool rejected = false;  // the last typed character was refused
};

// What the screen needs after an operation.
enum class EditEffect {
  None,     // nothing changed
  Move,     // only the cursor moved
  Repaint,  // the buffer changed
};

EditEffect editOverStrike(GetEditState& s, char c);
EditEffect editInsert(GetEditState& s, char c);
EditEffect editRight(GetEditState& s);
EditEffect editLeft(GetEditState& s);
EditEffect editHome(GetEditState& s);
EditEffect editEnd(GetEditState& s);
EditEffect editWordRight(GetEditState& s);
EditEffect editWordLeft(GetEditState& s);
EditEffect editBackSpace(GetEditState& s);
EditEffect editDelete(GetEditState& s);
EditEffect editDelEnd(GetEditState& s);
EditEffect editDelWordRight(GetEditState& s);
EditEffect editDelWordLeft(GetEditState& s);

}  // namespace rankfreq::console
