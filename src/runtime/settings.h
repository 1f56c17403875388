// The process-wide settings table.
//
// Every setting has a number, a kind and a fixed default (none depends on the
// environment). The settings the system reads have a cheap accessor each;
// any other is read through get(). Changes go through SET, which applies the
// acceptance rules and the side effects (opening and closing the alternate,
// extra and printer files, rebuilding the search path, recomputing century
// display).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rankfreq::runtime {

// Sub-codes of the "TERM" subsystem: an output file SET could not create.
struct TermSubCode {
  static constexpr int AlternateCreate = 2013;  // the alternate file
  static constexpr int PrinterCreate = 2014;    // the printer file
  static constexpr int ExtraCreate = 2015;      // the extra file
};

// Setting numbers.
enum SettingNumber : int {
  SET_EXACT = 1,
  SET_FIXED = 2,
  SET_DECIMALS = 3,
  SET_DATEFORMAT = 4,
  SET_EPOCH = 5,
  SET_PATH = 6,
  SET_DEFAULT = 7,
  SET_EXCLUSIVE = 8,
  SET_SOFTSEEK = 9,
  SET_UNIQUE = 10,
  SET_DELETED = 11,
  SET_CANCEL = 12,
  SET_DEBUG = 13,
  SET_TYPEAHEAD = 14,
  SET_COLOR = 15,
  SET_CURSOR = 16,
  SET_CONSOLE = 17,
  SET_ALTERNATE = 18,
  SET_ALTFILE = 19,
  SET_DEVICE = 20,
  SET_EXTRA = 21,
  SET_EXTRAFILE = 22,
  SET_PRINTER = 23,
  SET_PRINTFILE = 24,
  SET_MARGIN = 25,
  SET_BELL = 26,
  SET_CONFIRM = 27,
  SET_ESCAPE = 28,
  SET_INSERT = 29,
  SET_EXIT = 30,
  SET_INTENSITY = 31,
  SET_SCOREBOARD = 32,
  SET_DELIMITERS = 33,
  SET_DELIMCHARS = 34,
  SET_WRAP = 35,
  SET_MESSAGE = 36,
  SET_MCENTER = 37,
  SET_SCROLLBREAK = 38,
  SET_EVENTMASK = 39,
  SET_VIDEOMODE = 40,
  SET_MBLOCKSIZE = 41,
  SET_MFILEEXT = 42,
  SET_STRICTREAD = 43,
  SET_OPTIMIZE = 44,
  SET_AUTOPEN = 45,
  SET_AUTORDER = 46,
  SET_AUTOSHARE = 47,
  SET_LANGUAGE = 100,
  SET_IDLEREPEAT = 101,
  SET_FILECASE = 102,
  SET_DIRCASE = 103,
  SET_DIRSEPARATOR = 104,
  SET_EOF = 105,
  SET_HARDCOMMIT = 106,
  SET_FORCEOPT = 107,
  SET_DBFLOCKSCHEME = 108,
  SET_DEFEXTENSION = 109,
  SET_EOL = 110,
  SET_TRIMFILENAME = 111,
  SET_KVOUTLOG = 112,
  SET_KVOUTLOGINFO = 113,
  SET_CODEPAGE = 114,
  SET_OSCODEPAGE = 115,
  SET_TIMEFORMAT = 116,
  SET_DBCODEPAGE = 117,
};

class Settings {
 public:
  Settings();
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Gives every setting its default and closes any open output file
  // (without an end-of-file byte: nothing was written through it yet).
  void reset();

  // Raw read of a stored setting (nil for unknown numbers).
  const Value& get(int number) const;

  bool exact() const { return flag(SET_EXACT); }
  bool fixed() const { return flag(SET_FIXED); }
  int decimals() const { return number(SET_DECIMALS); }
  std::string_view dateFormat() const { return text(SET_DATEFORMAT); }
  int epoch() const { return number(SET_EPOCH); }
  std::string_view path() const { return text(SET_PATH); }
  std::string_view defaultDir() const { return text(SET_DEFAULT); }
  bool exclusive() const { return flag(SET_EXCLUSIVE); }
  bool softSeek() const { return flag(SET_SOFTSEEK); }
  bool unique() const { return flag(SET_UNIQUE); }
  bool deleted() const { return flag(SET_DELETED); }
  bool cancel() const { return flag(SET_CANCEL); }
  bool debug() const { return flag(SET_DEBUG); }
  int typeAhead() const { return number(SET_TYPEAHEAD); }
  std::string_view color() const { return text(SET_COLOR); }
  int cursor() const;  // read from the console when it has installed its hooks
  bool console() const { return flag(SET_CONSOLE); }
  bool alternate() const { return flag(SET_ALTERNATE); }
  std::string_view altFile() const { return text(SET_ALTFILE); }
  std::string_view device() const { return text(SET_DEVICE); }
  bool printer() const { return flag(SET_PRINTER); }
  std::string_view printFile() const { return text(SET_PRINTFILE); }
  int margin() const { return number(SET_MARGIN); }
  bool bell() const { return flag(SET_BELL); }
  bool confirm() const { return flag(SET_CONFIRM); }
  bool escape() const { return flag(SET_ESCAPE); }
  bool insert() const { return flag(SET_INSERT); }
  bool exit() const { return flag(SET_EXIT); }
  bool intensity() const { return flag(SET_INTENSITY); }
  bool scoreboard() const { return flag(SET_SCOREBOARD); }
  bool delimiters() const { return flag(SET_DELIMITERS); }
  std::string_view delimChars() const { return text(SET_DELIMCHARS); }
  int eventMask() const { return number(SET_EVENTMASK); }
  int mBlockSize() const { return number(SET_MBLOCKSIZE); }
  int autoShare() const { return number(SET_AUTOSHARE); }
  int dirSeparator() const { return number(SET_DIRSEPARATOR); }
  bool eof() const { return flag(SET_EOF); }
  bool hardCommit() const { return flag(SET_HARDCOMMIT); }
  bool defExtension() const { return flag(SET_DEFEXTENSION); }
  std::string_view eol() const { return text(SET_EOL); }
  std::string_view kvOutLog() const { return text(SET_KVOUTLOG); }
  std::string_view kvOutLogInfo() const { return text(SET_KVOUTLOGINFO); }
  std::string_view timeFormat() const { return text(SET_TIMEFORMAT); }
  std::string_view dbCodePage() const { return text(SET_DBCODEPAGE); }

  // Derived from DATEFORMAT: four or more consecutive 'y' letters.
  bool century() const { return century_; }
  // The directories of PATH, in order.
  const std::vector<std::string>& searchPath() const { return searchPath_; }

  // Descriptors of the open alternate, extra and printer files; -1 for none.
  int alternateHandle() const { return altHandle_; }
  int extraHandle() const { return extraHandle_; }
  int printerHandle() const { return printHandle_; }

  // Console hooks for CURSOR, which lives in the console, not in the table.
  void setCursorHooks(std::function<int()> get, std::function<void(int)> set);

  // SET without a new value: the current value.
  Value set(int number) const;
  // SET with a new value: returns the value before the call. A nil new value
  // counts as "no value given".
  Value set(int number, const Value& newValue, bool additive = false);

  // Closes the alternate, extra and printer files: the last thing shutdown
  // does, after the console is given back.
  void closeOutputFiles();

 private:
  bool flag(int n) const { return values_[static_cast<std::size_t>(n)].logical(); }
  int number(int n) const { return static_cast<int>(values_[static_cast<std::size_t>(n)].asInt64()); }
  std::string_view text(int n) const { return values_[static_cast<std::size_t>(n)].text(); }
  void openOutputFile(int number, const Value& name, bool additive);
  void closeOutputFile(int number);

  std::array<Value, 118> values_;
  bool century_ = false;
  std::vector<std::string> searchPath_;
  int altHandle_ = -1;
  int extraHandle_ = -1;
  int printHandle_ = -1;
  std::function<int()> cursorGet_;
  std::function<void(int)> cursorSet_;
};

// The one settings table of the process.
Settings& settings();

// SET(number [, new value [, additive]]): returns the value before the call.
Value SET(int number);
Value SET(int number, const Value& newValue, bool additive = false);

// Error level: the exit code at shutdown.
int errorLevel();
void setErrorLevel(int level);
// ERRORLEVEL([n]): returns the current level and, given a number, sets it.
int ERRORLEVEL();
int ERRORLEVEL(int newLevel);

}  // namespace rankfreq::runtime
