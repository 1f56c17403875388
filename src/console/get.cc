/*
 * Manages entry fields on the screen, each tied to a value that is read and written through an
 * access block. GET resolves a name to a block and GETNEW fills in position, picture and colours.
 * setFocus copies the value into cBuffer, the editing methods work on that copy and repaint, and
 * assign writes it back. killFocus discards the copy and shows the stored value again, so assign
 * has to come first or the edit is lost. The two name finders are shared by all fields.
 */
#include "console/get.h"

#include <utility>

#include "console/colors.h"
#include "console/screen_ops.h"
#include "console/terminal.h"
#include "runtime/error.h"
#include "runtime/number_text.h"
#include "runtime/operators.h"
#include "runtime/settings.h"

namespace rankfreq::console {

using runtime::Value;
using runtime::ValueKind;

namespace {

// A static inside a function is created on first use, so a finder can be registered during static
// initialisation without depending on the order of source files.
NameBlockFinder& fieldFinder() {
  static NameBlockFinder finder;
  return finder;
}

NameBlockFinder& variableFinder() {
  static NameBlockFinder finder;
  return finder;
}

// The text a field shows and edits for a value. Only character values are
// edited; numbers, dates and logicals are shown as text, and a focused field of
// such a value is passed over (see setFocus()) and never assigned back.
std::string bufferOf(const Value& v) {
  if (v.isCharacter()) return std::string(v.text());
  if (v.isLogical()) return v.logical() ? "T" : "F";
  if (v.isNil()) return {};
  return runtime::generalText(v);
}

// The i-th comma-separated entry of a colour string ("" when absent).
std::string colorEntryText(std::string_view colors, int index) {
  for (int i = 0; i < index; ++i) {
    const size_t comma = colors.find(',');
    if (comma == std::string_view::npos) return {};
    colors.remove_prefix(comma + 1);
  }
  return std::string(colors.substr(0, colors.find(',')));
}

// A block for a name that is neither a field nor a variable: every access
// raises "Variable does not exist"; Retry looks the name up again.
AccessBlock undefinedNameBlock(std::string name) {
  // The name is captured by value because the block outlives this call. The lookup runs again on
  // each access, so a name defined later is found without an error. When the error is not retried,
  // reading gives Nil and writing does nothing.
  auto resolve = [name]() -> std::optional<AccessBlock> {
    for (;;) {
      if (auto b = findFieldBlock(name)) return b;
      if (auto b = findVariableBlock(name)) return b;
      const runtime::ErrorOutcome outcome = runtime::raiseError({.subSystem = "BASE",
                                                                 .genCode = runtime::GenericCode::NoVariable,
                                                                 .subCode = runtime::BaseSubCode::NoVariable,
                                                                 .operation = runtime::upperText(name),
                                                                 .flags = runtime::ErrorFlag::CanRetry});
      if (!outcome.retry()) return std::nullopt;
    }
  };
  AccessBlock block;
  block.get = [resolve]() {
    auto b = resolve();
    return b ? b->get() : Value();
  };
  block.set = [resolve](const Value& v) {
    if (auto b = resolve()) b->set(v);
  };
  return block;
}

}  // namespace

void setFieldBlockFinder(NameBlockFinder finder) { fieldFinder() = std::move(finder); }
void setVariableBlockFinder(NameBlockFinder finder) { variableFinder() = std::move(finder); }

std::optional<AccessBlock> findFieldBlock(std::string_view name) {
  // With no finder set, the answer is the same as for an unknown name; calling an empty
  // std::function would throw.
  return fieldFinder() ? fieldFinder()(name) : std::nullopt;
}

std::optional<AccessBlock> findVariableBlock(std::string_view name) {
  return variableFinder() ? variableFinder()(name) : std::nullopt;
}

std::string typeLetter(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Character: return "C";
    case ValueKind::Integer:
    case ValueKind::Long:
    case ValueKind::Floating: return "N";
    case ValueKind::Date: return "D";
    case ValueKind::Logical: return "L";
    case ValueKind::Nil: break;
  }
  return "U";
}

std::string getColorString(std::optional<std::string> given) {
  std::string colors;
  if (given) {
    colors = *given;
  } else {
    const std::string current = terminal().GetColorStr();
    std::string fourth;
    // The default string has N/N as its fourth entry, which would be black on black, so a readable
    // colour is put in its place.
    if (current == kDefaultColorString) {
      fourth = runtime::settings().intensity() ? "W+/N" : "W/N";
    } else {
      fourth = colorEntryText(current, 3);
    }
    // The terminal's unselected entry comes first and its enhanced entry second. With the default
    // string and intensity on, the result is "N/W,N/W,W/N,W+/N".
    colors =
        colorEntryText(current, 4) + "," + colorEntryText(current, 1) + "," + colorEntryText(current, 0) + "," + fourth;
  }
  // Normalise through colour numbers; empty entries: "N/N" first, then copies of the first.
  std::string entries[4];
  // A short list is filled from its first entry: "W+/B,R/W" becomes "W+/B,R/W,W+/B,W+/B".
  for (int i = 0; i < 4; ++i) {
    const int n = decodeColorString(colorEntryText(colors, i));
    entries[i] = n < 0 ? std::string() : NToColor(n);
  }
  if (entries[0].empty()) entries[0] = "N/N";
  for (int i = 1; i < 4; ++i)
    if (entries[i].empty()) entries[i] = entries[0];
  return entries[0] + "," + entries[1] + "," + entries[2] + "," + entries[3];
}

GetPtr GETNEW(std::optional<int> row, std::optional<int> col, AccessBlock block, std::string_view name,
              std::optional<std::string> picture, std::optional<std::string> colorString) {
  auto get = std::make_shared<Get>();
  get->nRow = row ? *row : ROW();
  // The extra column leaves room for the opening delimiter, which display() draws at nCol - 1. A
  // column given by the caller is used as it is.
  get->nCol = col ? *col : COL() + (runtime::settings().delimiters() ? 1 : 0);
  get->name = std::string(name);
  // Only variables are looked up here. GET has already tried fields and passes a block, so for its
  // callers a field hides a variable of the same name.
  if (!block && !name.empty()) {
    if (auto found = findVariableBlock(name)) block = std::move(*found);
  }
  get->block = std::move(block);
  get->picture = std::move(picture);
  get->cColorString = getColorString(std::move(colorString));
  return get;
}

GetPtr internal::GET(AccessBlock block, std::string_view name, std::optional<std::string> picture,
                     std::function<bool(Get&)> valid, std::function<bool(Get&)> when) {
  if (!block) {
    if (auto field = findFieldBlock(name)) {
      block = std::move(*field);
    } else if (auto variable = findVariableBlock(name)) {
      block = std::move(*variable);
    } else {
      block = undefinedNameBlock(std::string(name));
    }
  }
  GetPtr get = GETNEW(std::nullopt, std::nullopt, std::move(block), name, std::move(picture));
  get->preBlock = std::move(when);
  get->postBlock = std::move(valid);
  return get;
}

// Entry 0 is used without the focus and entry 1 with it. An entry that does not decode falls back
// to the terminal's current colour.
int Get::colorOf(int index) const {
  const int n = ColorToN(colorEntryText(cColorString, index));
  return n < 0 ? terminal().currentColor() : n;
}

Value Get::varGet() const { return block.get ? block.get() : Value(); }

void Get::varPut(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Character:
    case ValueKind::Integer:
    case ValueKind::Long:
    case ValueKind::Floating:
    case ValueKind::Date:
    case ValueKind::Logical:
    case ValueKind::Nil:
      if (block.set) block.set(value);
      break;
  }
}

std::string Get::displayText() {
  // With the focus the unsaved buffer is shown and cType stays as setFocus() left it, which
  // assign() relies on. Without it the variable is read afresh, so changes made elsewhere appear
  // at the next display.
  if (hasFocus) return cBuffer;
  const Value v = varGet();
  cType = typeLetter(v);
  return bufferOf(v);
}

Get& Get::display() {
  Terminal& term = terminal();
  const int savedStyle = term.GetCursorStyle();
  // Hidden while the text is painted, so that the cursor is not seen jumping about; the saved
  // style returns at the end.
  term.SetCursorStyle(kCursorHidden);

  const std::string text = displayText();
  if (!hasFocus) nDispLen = static_cast<int>(text.size());
  const int windowStart = 1;  // the buffer never exceeds the shown width here
  const bool delimited = !hasFocus && runtime::settings().delimiters();
  // Painting is skipped only when apply() reported a mere cursor move and the window has not
  // shifted since the last display.
  const bool paint = !(lSuppDisplay && nOldPos == windowStart);
  const std::string shown = text.substr(0, static_cast<size_t>(nDispLen));
  if (paint) {
    term.PutText(nRow, nCol, shown, colorOf(hasFocus ? 1 : 0));
    if (delimited) {
      const std::string_view chars = runtime::settings().delimChars();
      const int color = colorOf(0);
      // The first character opens the field and the second closes it, so a setting of one
      // character draws no closing delimiter.
      if (!chars.empty()) term.PutText(nRow, nCol - 1, chars.substr(0, 1), color);
      if (chars.size() > 1) term.PutText(nRow, nCol + static_cast<int>(shown.size()), chars.substr(1, 1), color);
    }
  }
  if (hasFocus) {
    // nPos counts from 1, so position 1 of a field at column 10 is column 10 itself.
    term.SetPos(nRow, nCol + nPos - 1);
  } else if (paint) {
    // The cursor ends behind the closing delimiter: "ABC" at column 11 fills 11 to 13, the
    // delimiter takes 14 and the cursor goes to 15.
    term.SetPos(nRow, nCol + static_cast<int>(shown.size()) + (delimited ? 1 : 0));
  }
  nOldPos = windowStart;
  lSuppDisplay = false;
  term.SetCursorStyle(savedStyle);
  return *this;
}

void Get::setFocus() {
  xVarGet = varGet();
  // Kept unchanged while the field has the focus, for undo() to restore and for assign() to take a
  // missing tail from.
  original = xVarGet;
  cType = typeLetter(xVarGet);
  cBuffer = bufferOf(xVarGet);
  nMaxLen = nMaxEdit = nDispLen = static_cast<int>(cBuffer.size());
  lChanged = false;
  lClear = false;  // character fields without a "K" picture function
  lEdit = false;
  nPos = 1;
  // An empty buffer, or a value this form cannot edit, is passed over as if
  // Enter had been pressed.
  typeOut = cBuffer.empty() || cType != "C";
  // Set before display(), which then shows cBuffer in the focused colour and places the cursor by
  // nPos.
  hasFocus = true;
  rejected = false;
  display();
}

void Get::killFocus() {
  // Cleared before display(), so that the repaint reads the variable and not the buffer, and uses
  // the unfocused colour.
  hasFocus = false;
  nPos = 0;
  lClear = lChanged = typeOut = false;
  display();
  xVarGet = Value();
  original = Value();
  cBuffer.clear();
}

void Get::assign() {
  if (!hasFocus) return;
  // Only character values are edited; any other kind keeps its variable as it was.
  if (cType != "C") return;
  std::string text = cBuffer;
  const std::string_view before = original.text();
  // A buffer shorter than the original keeps the original's tail: "XYZ" over "ABCDEF" stores
  // "XYZDEF".
  if (before.size() > text.size()) text.append(before.substr(text.size()));
  varPut(Value::character(std::move(text)));
}

void Get::reset() {
  if (!hasFocus) return;
  // Unsaved edits are dropped in favour of what the variable holds now, which may differ from the
  // value at setFocus(). The lengths are taken again to match.
  cBuffer = bufferOf(varGet());
  nMaxLen = nMaxEdit = nDispLen = static_cast<int>(cBuffer.size());
  nPos = 1;
  lEdit = rejected = false;
  typeOut = cBuffer.empty();
  display();
}

void Get::undo() {
  if (!hasFocus) return;
  // The variable is restored first because reset() reloads the buffer from it; in the other order
  // the field would go on showing the value being undone. A Nil original is not written back.
  if (!original.isNil()) varPut(original);
  reset();
  lChanged = false;
}

void Get::apply(EditEffect effect) {
  if (effect == EditEffect::None) return;
  // A move repositions the cursor without repainting the text. display() clears the flag, so it
  // holds for one call only.
  lSuppDisplay = effect == EditEffect::Move;
  display();
}

// This and the editing methods below share one pattern: without the focus the call is ignored,
// otherwise the edit function works on this object and its returned effect tells apply() how much
// to redraw. None of them calls assign(), so storing the result is a separate step.
void Get::overStrike(char c) {
  if (hasFocus) apply(editOverStrike(*this, c));
}
void Get::insert(char c) {
  if (hasFocus) apply(editInsert(*this, c));
}
void Get::home() {
  if (hasFocus) apply(editHome(*this));
}
void Get::end() {
  if (hasFocus) apply(editEnd(*this));
}
void Get::left() {
  if (hasFocus) apply(editLeft(*this));
}
void Get::right() {
  if (hasFocus) apply(editRight(*this));
}
void Get::wordLeft() {
  if (hasFocus) apply(editWordLeft(*this));
}
void Get::wordRight() {
  if (hasFocus) apply(editWordRight(*this));
}
void Get::backSpace() {
  if (hasFocus) apply(editBackSpace(*this));
}
void Get::del() {
  if (hasFocus) apply(editDelete(*this));
}
void Get::delEnd() {
  if (hasFocus) apply(editDelEnd(*this));
}
void Get::delWordLeft() {
  if (hasFocus) apply(editDelWordLeft(*this));
}
void Get::delWordRight() {
  if (hasFocus) apply(editDelWordRight(*this));
}

}  // namespace rankfreq::console
