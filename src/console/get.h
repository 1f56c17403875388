// The entry field: one value edited on the screen at a fixed place.
//
// A `Get` is bound to its variable through an access block and shows it at
// (nRow, nCol). While it has the focus it edits `cBuffer` (GetEditState); when
// it loses the focus it repaints itself from the variable and forgets the
// buffer. Only character values without picture are edited (a field holding a
// number, date or logical shows it and is passed over); the members that
// pictures, WHEN/VALID blocks and other types would use are kept so that the
// exit-state numbering and the member set stay complete.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/get_edit.h"
#include "runtime/value.h"

namespace rankfreq::console {

// How the field was left.
enum ExitState : int {
  ExitNone = 0,
  ExitUp = 1,
  ExitDown = 2,
  ExitTop = 3,
  ExitBottom = 4,
  ExitEnter = 5,
  ExitWrite = 6,
  ExitEscape = 7,
  ExitWhen = 8,
  ExitShortcut = 9,
  ExitMouseHit = 10,
};

// The access block of a field: `get` reads the variable, `set` assigns it.
struct AccessBlock {
  std::function<runtime::Value()> get;
  std::function<void(const runtime::Value&)> set;
  explicit operator bool() const { return static_cast<bool>(get); }
};

class ReadContext;

class Get : public GetEditState {
 public:
  // Screen position of the first character of the field.
  int nRow = 0;
  int nCol = 0;
  AccessBlock block;
  std::string name;
  std::optional<std::string> picture;  // never used: no picture support
  std::string cColorString;            // four normalised colour pairs
  bool hasFocus = false;
  std::string cType = "U";
  runtime::Value xVarGet;
  runtime::Value original;
  int nMaxLen = 0;
  int nDispLen = 0;
  std::string cPicMask;
  std::string cPicFunc;
  bool lClear = false;
  int exitState = ExitNone;
  bool lSuppDisplay = false;
  int nOldPos = 0;
  std::function<bool(Get&)> preBlock;   // WHEN; empty here
  std::function<bool(Get&)> postBlock;  // VALID; empty here
  std::function<void(Get&, ReadContext&)> reader;

  // Paints the field (focused: the buffer in the enhanced colour with the
  // cursor on nPos; unfocused: the variable's value in the unselected colour).
  Get& display();

  void setFocus();
  void killFocus();
  // Stores the buffer into the variable.
  void assign();
  // Restores the value the field had when it took the focus.
  void undo();
  // Rebuilds the buffer from the variable, cursor home.
  void reset();

  runtime::Value varGet() const;
  // Stores character, numeric, date, logical and nil values; others are refused.
  void varPut(const runtime::Value& value);

  // Editing operations; each does nothing without the focus.
  void overStrike(char c);
  void insert(char c);
  void home();
  void end();
  void left();
  void right();
  void wordLeft();
  void wordRight();
  void backSpace();
  void del();  // `delete`, a C++ keyword
  void delEnd();
  void delWordLeft();
  void delWordRight();

  bool changed() const { return lChanged; }
  int pos() const { return nPos; }
  const std::string& type() const { return cType; }

  // The colour byte of entry `index` (0..3) of cColorString.
  int colorOf(int index) const;

 private:
  void apply(EditEffect effect);
  std::string displayText();  // the text shown: buffer when focused, else from the variable
};

using GetPtr = std::shared_ptr<Get>;
using GetListType = std::vector<GetPtr>;

// The type letter of a value: C, N, D, L, U.
std::string typeLetter(const runtime::Value& v);

// GETNEW(row, col, block, name, picture, colorString): a new unfocused field.
// Absent arguments take the defaults: the cursor position, "" for the name, a
// variable block when a variable of that name exists, the colour string derived
// from the current colours.
GetPtr GETNEW(std::optional<int> row = std::nullopt, std::optional<int> col = std::nullopt, AccessBlock block = {},
              std::string_view name = "", std::optional<std::string> picture = std::nullopt,
              std::optional<std::string> colorString = std::nullopt);

// The colour string GETNEW gives a field: four entries normalised through colour
// numbers, empty entries filled ("N/N" for the first, the first for the others).
std::string getColorString(std::optional<std::string> given);

namespace internal {
// GET(block, name, picture, valid, when): a field for a named variable.
// Without a block, the name is looked up as a field of the current work area,
// then as a variable; a name that is neither gets a block that raises the
// undefined-variable error on access. The system's __GET (C++ reserves names
// with a double underscore).
GetPtr GET(AccessBlock block, std::string_view name, std::optional<std::string> picture = std::nullopt,
           std::function<bool(Get&)> valid = {}, std::function<bool(Get&)> when = {});
}  // namespace internal

// Looks a name up for internal::GET; the layers above register these at start-up (the
// table layer for fields of the current work area, the program for its variables).
using NameBlockFinder = std::function<std::optional<AccessBlock>(std::string_view name)>;
void setFieldBlockFinder(NameBlockFinder finder);
void setVariableBlockFinder(NameBlockFinder finder);
std::optional<AccessBlock> findFieldBlock(std::string_view name);
std::optional<AccessBlock> findVariableBlock(std::string_view name);

}  // namespace rankfreq::console
