#include "console/get_edit.h"

namespace rankfreq::console {
namespace {

// Character at 1-based position p; positions outside the buffer read as blank.
char at(const GetEditState& s, int p) {
  return (p >= 1 && p <= static_cast<int>(s.cBuffer.size())) ? s.cBuffer[p - 1] : ' ';
}

void markEdited(GetEditState& s) {
  s.lChanged = true;
  s.lEdit = true;
}

// Moves one position right; at the last position it only flags the attempt.
// Returns whether the cursor moved.
bool rightStep(GetEditState& s) {
  s.typeOut = false;
  if (s.nPos >= s.nMaxEdit) {
    s.typeOut = true;
    return false;
  }
  ++s.nPos;
  return true;
}

// Removes the character at nPos; the tail shifts left and a blank enters at
// position nMaxEdit, so the buffer keeps its length.
void deleteAtCursor(GetEditState& s) {
  const int n = s.nMaxEdit;
  if (s.nPos < 1 || s.nPos > n) return;
  s.cBuffer.erase(static_cast<size_t>(s.nPos - 1), 1);
  s.cBuffer.insert(static_cast<size_t>(n - 1), 1, ' ');
  markEdited(s);
}

}  // namespace

EditEffect editOverStrike(GetEditState& s, char c) {
  if (s.nPos < 1 || s.nPos > s.nMaxEdit) return EditEffect::None;
  s.cBuffer[static_cast<size_t>(s.nPos - 1)] = c;
  markEdited(s);
  rightStep(s);
  return EditEffect::Repaint;
}

EditEffect editInsert(GetEditState& s, char c) {
  if (s.nPos < 1 || s.nPos > s.nMaxEdit) return EditEffect::None;
  s.cBuffer.insert(static_cast<size_t>(s.nPos - 1), 1, c);
  s.cBuffer.resize(static_cast<size_t>(s.nMaxEdit));
  markEdited(s);
  rightStep(s);
  return EditEffect::Repaint;
}

EditEffect editRight(GetEditState& s) { return rightStep(s) ? EditEffect::Move : EditEffect::None; }

EditEffect editLeft(GetEditState& s) {
  s.typeOut = false;
  if (s.nPos <= 1) {
    s.typeOut = true;
    return EditEffect::None;
  }
  --s.nPos;
  return EditEffect::Move;
}

EditEffect editHome(GetEditState& s) {
  s.nPos = 1;
  return EditEffect::Move;
}

EditEffect editEnd(GetEditState& s) {
  const size_t used = s.cBuffer.find_last_not_of(' ');
  const int trimmed = used == std::string::npos ? 0 : static_cast<int>(used) + 1;
  int target = trimmed + 1 < s.nMaxEdit ? trimmed + 1 : s.nMaxEdit;
  // A second End from the end of the text goes on to the last position.
  s.nPos = s.nPos == target ? s.nMaxEdit : target;
  return EditEffect::Move;
}

EditEffect editWordRight(GetEditState& s) {
  const int n = s.nMaxEdit;
  if (s.nPos >= n) {
    s.typeOut = true;
    return EditEffect::None;
  }
  int i = s.nPos + 1;
  while (i <= n && at(s, i) != ' ') ++i;
  while (i <= n && at(s, i) == ' ') ++i;
  s.nPos = i > n ? n : i;
  return EditEffect::Move;
}

EditEffect editWordLeft(GetEditState& s) {
  if (s.nPos <= 1) {
    s.typeOut = true;
    return EditEffect::None;
  }
  int i = s.nPos - 1;
  while (i >= 1 && at(s, i) != ' ') --i;
  while (i >= 1 && at(s, i) == ' ') --i;
  while (i >= 1 && at(s, i) != ' ') --i;
  s.nPos = i + 1;  // the first character of that word, or 1 off the start
  return EditEffect::Move;
}

EditEffect editBackSpace(GetEditState& s) {
  if (s.nPos <= 1) return EditEffect::None;
  editLeft(s);
  deleteAtCursor(s);
  return EditEffect::Repaint;
}

EditEffect editDelete(GetEditState& s) {
  deleteAtCursor(s);
  return EditEffect::Repaint;
}

EditEffect editDelEnd(GetEditState& s) {
  for (int p = s.nPos; p >= 1 && p <= s.nMaxEdit; ++p) s.cBuffer[static_cast<size_t>(p - 1)] = ' ';
  // Clearing the tail is an edit like any deletion: the field must be assigned.
  markEdited(s);
  return EditEffect::Repaint;
}

EditEffect editDelWordRight(GetEditState& s) {
  if (s.nPos >= s.nMaxEdit) {
    s.typeOut = true;
    return EditEffect::None;
  }
  // Each deletion pulls a blank in at the end, so the loop ends within nMaxEdit steps.
  for (int guard = 0; at(s, s.nPos) != ' ' && guard < s.nMaxEdit; ++guard) deleteAtCursor(s);
  deleteAtCursor(s);
  return EditEffect::Repaint;
}

EditEffect editDelWordLeft(GetEditState& s) {
  if (at(s, s.nPos) != ' ') {
    if (at(s, s.nPos - 1) == ' ') {
      editBackSpace(s);
    } else {
      editWordRight(s);
      editLeft(s);
    }
  }
  if (at(s, s.nPos) == ' ') deleteAtCursor(s);
  while (s.nPos > 1 && at(s, s.nPos - 1) != ' ') editBackSpace(s);
  return EditEffect::Repaint;
}

}  // namespace rankfreq::console
