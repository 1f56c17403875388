// The program-level screen operations.  Arguments are Values (numbers are
// truncated to whole numbers; absent arguments are nil) or plain C++ types
// where that is all a caller has.
//
// Console output (QOUT, QQOUT) goes, with the same bytes and in this order,
// to the screen (CONSOLE on), the alternate file (ALTERNATE on and a file
// open), the extra file (when open) and the printer file (PRINTER on; its
// column counter advances by the byte count).  Positioned output (DEVOUT)
// goes to the screen, or to the printer file when DEVICE names the printer;
// DISPOUT always goes to the screen.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rankfreq::console {

using runtime::Value;

// SCROLL([top], [left], [bottom], [right], [vertical], [horizontal]): scrolls
// or (both amounts 0) clears the region with blanks in the current colour.
void SCROLL(const Value& top = {}, const Value& left = {}, const Value& bottom = {}, const Value& right = {},
            const Value& vertical = {}, const Value& horizontal = {});

// Sets the cursor (unchecked) when both are numbers; returns the first argument.
Value SETPOS(const Value& row, const Value& col);
void SETPOS(int row, int col);
int ROW();
int COL();
int MAXROW(const Value& = {});
int MAXCOL(const Value& = {});

// With DEVICE "SCREEN" as SETPOS; with the printer, moves the printer head.
Value DEVPOS(const Value& row, const Value& col);
void DEVPOS(int row, int col);
// Writes the value's text at the cursor (logicals as "T"/"F"); a colour
// string replaces the colour table for this one write.
void DEVOUT(const Value& value, const Value& colorString = {});
void DISPOUT(const Value& value, const Value& colorString = {});

// CR LF (the EOL setting), then what QQOUT does.
void QOUT();
void QOUT(std::string_view text);
void QOUT(std::initializer_list<Value> values);
void QOUT(std::span<const Value> values);
// Each value's general text, one blank between two values.
void QQOUT();
void QQOUT(std::string_view text);
void QQOUT(std::initializer_list<Value> values);
void QQOUT(std::span<const Value> values);

// Sets the colour table (when given); returns the previous table as a string.
std::string SETCOLOR();
std::string SETCOLOR(std::string_view colorString);
// Sets the cursor style (when given); returns the previous style.
int SETCURSOR(std::optional<int> style = std::nullopt);

// Console output of raw bytes to every active destination.
void consoleOutput(std::string_view bytes);

// The printer head's column (advanced by console and positioned output).
int printerCol();

}  // namespace rankfreq::console
