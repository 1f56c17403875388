// The settings table: defaults, SET acceptance and the output files.
#include "runtime/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/error.h"
#include "runtime/error_output.h"
#include "runtime/operators.h"

namespace rankfreq::runtime {

namespace {

enum class Kind : std::uint8_t { None, Logical, Numeric, Text };

// The default is held as a function, not as a Value, so that the table can be constexpr; reset()
// calls it to build the value.
struct Definition {
  int number;
  Kind kind;
  Value (*make)();
};

Value on() { return Value::logical(true); }
Value off() { return Value::logical(false); }
template <int N>
Value num() {
  return Value::integer(N);
}
// A string literal cannot be a template argument, which is why each default text below is a named
// array.
template <const char* T>
Value txt() {
  return Value::character(T);
}
Value nothing() { return Value::nil(); }

constexpr char kDateFormat[] = "mm/dd/yy";
constexpr char kEmpty[] = "";
constexpr char kColor[] = "W/N,N/W,N/N,N/N,N/W";
constexpr char kScreen[] = "SCREEN";
constexpr char kLpt1[] = "LPT1";
constexpr char kDelimChars[] = "::";
constexpr char kEn[] = "EN";
constexpr char kCrLf[] = "\r\n";
constexpr char kLogName[] = "kv_out.log";
constexpr char kTimeFormat[] = "hh:mm:ss.fff";

// Every setting with its kind and default.
constexpr Definition kDefinitions[] = {
    {SET_EXACT, Kind::Logical, off},
    {SET_FIXED, Kind::Logical, off},
    {SET_DECIMALS, Kind::Numeric, num<2>},
    {SET_DATEFORMAT, Kind::Text, txt<kDateFormat>},
    {SET_EPOCH, Kind::Numeric, num<1900>},
    {SET_PATH, Kind::Text, txt<kEmpty>},
    {SET_DEFAULT, Kind::Text, txt<kEmpty>},
    {SET_EXCLUSIVE, Kind::Logical, on},
    {SET_SOFTSEEK, Kind::Logical, off},
    {SET_UNIQUE, Kind::Logical, off},
    {SET_DELETED, Kind::Logical, off},
    {SET_CANCEL, Kind::Logical, on},
    {SET_DEBUG, Kind::Logical, off},
    {SET_TYPEAHEAD, Kind::Numeric, num<50>},
    {SET_COLOR, Kind::Text, txt<kColor>},
    {SET_CURSOR, Kind::Numeric, num<1>},
    {SET_CONSOLE, Kind::Logical, on},
    {SET_ALTERNATE, Kind::Logical, off},
    {SET_ALTFILE, Kind::Text, nothing},
    {SET_DEVICE, Kind::Text, txt<kScreen>},
    {SET_EXTRA, Kind::Logical, off},
    {SET_EXTRAFILE, Kind::Text, nothing},
    {SET_PRINTER, Kind::Logical, off},
    {SET_PRINTFILE, Kind::Text, txt<kLpt1>},
    {SET_MARGIN, Kind::Numeric, num<0>},
    {SET_BELL, Kind::Logical, off},
    {SET_CONFIRM, Kind::Logical, off},
    {SET_ESCAPE, Kind::Logical, on},
    {SET_INSERT, Kind::Logical, off},
    {SET_EXIT, Kind::Logical, off},
    {SET_INTENSITY, Kind::Logical, on},
    {SET_SCOREBOARD, Kind::Logical, on},
    {SET_DELIMITERS, Kind::Logical, off},
    {SET_DELIMCHARS, Kind::Text, txt<kDelimChars>},
    {SET_WRAP, Kind::Logical, off},
    {SET_MESSAGE, Kind::Numeric, num<0>},
    {SET_MCENTER, Kind::Logical, off},
    {SET_SCROLLBREAK, Kind::Logical, on},
    {SET_EVENTMASK, Kind::Numeric, num<128>},
    {SET_VIDEOMODE, Kind::Numeric, num<0>},
    {SET_MBLOCKSIZE, Kind::Numeric, num<64>},
    {SET_MFILEEXT, Kind::Text, txt<kEmpty>},
    {SET_STRICTREAD, Kind::Logical, off},
    {SET_OPTIMIZE, Kind::Logical, on},
    {SET_AUTOPEN, Kind::Logical, on},
    {SET_AUTORDER, Kind::Numeric, num<0>},
    {SET_AUTOSHARE, Kind::Numeric, num<0>},
    {SET_LANGUAGE, Kind::Text, txt<kEn>},
    {SET_IDLEREPEAT, Kind::Logical, on},
    {SET_FILECASE, Kind::Numeric, num<0>},
    {SET_DIRCASE, Kind::Numeric, num<0>},
    {SET_DIRSEPARATOR, Kind::Numeric, num<92>},
    {SET_EOF, Kind::Logical, on},
    {SET_HARDCOMMIT, Kind::Logical, on},
    {SET_FORCEOPT, Kind::Logical, off},
    {SET_DBFLOCKSCHEME, Kind::Numeric, num<0>},
    {SET_DEFEXTENSION, Kind::Logical, on},
    {SET_EOL, Kind::Text, txt<kCrLf>},
    {SET_TRIMFILENAME, Kind::Logical, off},
    {SET_KVOUTLOG, Kind::Text, txt<kLogName>},
    {SET_KVOUTLOGINFO, Kind::Text, txt<kEmpty>},
    {SET_CODEPAGE, Kind::Text, txt<kEn>},
    {SET_OSCODEPAGE, Kind::Text, nothing},
    {SET_TIMEFORMAT, Kind::Text, txt<kTimeFormat>},
    {SET_DBCODEPAGE, Kind::Text, nothing},
};

// Doubles as the test for existence: numbers without a table entry, such as 0 or 48 to 99, give
// None.
Kind kindOf(int number) {
  for (const Definition& d : kDefinitions)
    if (d.number == number) return d.kind;
  return Kind::None;
}

// The bound 118 is the size of values_. A setting numbered above 117 needs both raised, or it is
// refused here and reset() would write past the array.
bool validNumber(int number) { return number >= 0 && number < 118 && kindOf(number) != Kind::None; }

// "ON" (first two characters, any case) -> true; "OFF..." (three or more
// characters) -> false; anything else leaves the setting unchanged.
bool logicalFromText(std::string_view t, bool& result) {
  // Only the leading letters count, so "one" also switches on. "OF" matches neither test and
  // leaves result unwritten.
  if (t.size() >= 2 && upperChar(t[0]) == 'O' && upperChar(t[1]) == 'N') {
    result = true;
    return true;
  }
  if (t.size() >= 3 && upperChar(t[0]) == 'O' && upperChar(t[1]) == 'F' && upperChar(t[2]) == 'F') {
    result = false;
    return true;
  }
  return false;
}

// Another character restarts the count: "mm/dd/yyyy" reaches 4 and gives true, while "yy/yy" never
// gets past 2.
bool computeCentury(std::string_view format) {
  int run = 0;
  for (char c : format) {
    run = (c == 'y' || c == 'Y') ? run + 1 : 0;
    if (run >= 4) return true;
  }
  return false;
}

// Splits at semicolons and commas, trims spaces and drops blank parts: " /a ; ,/b" gives "/a" and
// "/b".
std::vector<std::string> splitPath(std::string_view text) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  // The last part sets start to size + 1, which ends the loop. After a trailing separator start
  // equals size, which substr still accepts; that blank part is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) dirs.emplace_back(part);
    start = end + 1;
  }
  return dirs;
}

bool hasDirectory(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

// The dot must come after the last separator, so "../out" and "dir.d/out" have no extension, while
// ".log" counts as having one.
bool hasExtension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// Operating-system code shown for a file that cannot be created.
int createErrorCode(int err) {
  // Folds related causes into two codes; any other errno value passes through unchanged.
  switch (err) {
    case ENOENT:
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST: return 5;
    default: return err;
  }
}

constexpr char kEndOfFile = 26;

}  // namespace

Settings::Settings() { reset(); }

Settings::~Settings() { closeOutputFiles(); }

// Also runs from the constructor, where the member initialisers have already set the handles to
// -1, so nothing is closed then. Installed cursor hooks survive a reset.
void Settings::reset() {
  for (int* h : {&altHandle_, &extraHandle_, &printHandle_}) {
    if (*h >= 0) ::close(*h);
    *h = -1;
  }
  // Clears every slot first, so that numbers without a definition hold nil.
  for (Value& v : values_) v = Value::nil();
  for (const Definition& d : kDefinitions) values_[static_cast<std::size_t>(d.number)] = d.make();
  // The defaults are written straight into the table, bypassing set(), so the two members derived
  // from settings must be brought up to date here, after the defaults are in place.
  century_ = computeCentury(dateFormat());
  searchPath_.clear();
}

// Returns a reference into the table, so a later change shows through it; the static nil keeps the
// reference valid for unknown numbers. For CURSOR this is the table's value, even when the console
// holds the real one.
const Value& Settings::get(int number) const {
  static const Value none;
  return validNumber(number) ? values_[static_cast<std::size_t>(number)] : none;
}

int Settings::cursor() const { return cursorGet_ ? cursorGet_() : number(SET_CURSOR); }

void Settings::setCursorHooks(std::function<int()> get, std::function<void(int)> set) {
  cursorGet_ = std::move(get);
  cursorSet_ = std::move(set);
}

// Differs from get() in that CURSOR comes from the console hook when there is one, and the
// language and code page are reported as "EN" whatever the table holds.
Value Settings::set(int number) const {
  if (number == SET_CURSOR) return Value::integer(cursor());
  if (number == SET_LANGUAGE || number == SET_CODEPAGE) return Value::character("EN");
  return get(number);
}

// A value of the wrong type is ignored without an error, and the caller still receives the old
// value. Each kind has its own acceptance rule below.
Value Settings::set(int number, const Value& newValue, bool additive) {
  // Copied before anything changes, because the slot may be overwritten below. An unknown number
  // yields nil here.
  Value previous = set(number);
  if (!validNumber(number) || newValue.isNil()) return previous;
  Value& slot = values_[static_cast<std::size_t>(number)];
  switch (kindOf(number)) {
    case Kind::Logical: {
      bool b = false;
      if (newValue.isLogical()) slot = newValue;
      else if (newValue.isCharacter() && logicalFromText(newValue.text(), b)) slot = Value::logical(b);
      break;
    }
    case Kind::Numeric: {
      if (!newValue.isNumeric()) break;
      const std::int64_t n = newValue.asInt64();
      // Only these two settings refuse negative numbers. The answer of the error handler is not
      // used: the old value stays.
      if (n < 0 && (number == SET_DECIMALS || number == SET_EPOCH)) {
        raiseError({.subSystem = "BASE",
                    .genCode = GenericCode::Argument,
                    .subCode = BaseSubCode::SetArgument,
                    .operation = "SET",
                    .args = {Value::integer(number), newValue}});
        break;
      }
      // With a hook installed the console keeps the cursor state and the table slot is not
      // touched.
      if (number == SET_CURSOR && cursorSet_) {
        cursorSet_(static_cast<int>(n));
        break;
      }
      slot = Value::whole(n);
      break;
    }
    case Kind::Text: {
      if (!newValue.isCharacter()) break;
      if (number == SET_LANGUAGE || number == SET_CODEPAGE) break;  // only "EN" exists
      // openOutputFile() stores the name itself, since a failed open has to blank it again.
      if (number == SET_ALTFILE || number == SET_EXTRAFILE || number == SET_PRINTFILE) {
        openOutputFile(number, newValue, additive);
        break;
      }
      // century_ and searchPath_ are caches of these texts, so a new text must be followed by a
      // recomputation, or their accessors would go on answering for the old one.
      slot = newValue;
      if (number == SET_DATEFORMAT) century_ = computeCentury(slot.text());
      if (number == SET_PATH) searchPath_ = splitPath(slot.text());
      break;
    }
    case Kind::None: break;
  }
  return previous;
}

// Any number other than the alternate or extra file selects the printer file, so callers must pass
// one of the three file settings.
void Settings::closeOutputFile(int number) {
  int& handle = number == SET_ALTFILE ? altHandle_ : (number == SET_EXTRAFILE ? extraHandle_ : printHandle_);
  if (handle < 0) return;
  // The end-of-file byte has to go out before the close. The EOF setting is looked at now, not
  // when the file was opened, and the printer file never gets the byte.
  if (number != SET_PRINTFILE && eof()) writeAll(handle, std::string_view(&kEndOfFile, 1));
  ::close(handle);
  handle = -1;
}

void Settings::openOutputFile(int number, const Value& name, bool additive) {
  // The old file is finished first, even if the new one then fails to open. Reopening the same
  // name therefore sees its complete contents, including the end-of-file byte that appending
  // removes below.
  closeOutputFile(number);
  Value& slot = values_[static_cast<std::size_t>(number)];
  // Keeps the name as given; the added extension and directory go only into path. An empty name
  // just closes the old file.
  slot = name;
  if (name.text().empty()) return;

  std::string path(name.text());
  // With DEFAULT "/data" and DEFEXTENSION on, "out" becomes "/data/out.txt" for the alternate file
  // and "/data/out.prn" for the other two. A name that already has a directory part is not moved
  // under DEFAULT.
  if (!hasExtension(path) && defExtension()) path += number == SET_ALTFILE ? ".txt" : ".prn";
  if (!hasDirectory(path) && !defaultDir().empty()) {
    std::string dir(defaultDir());
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    path = dir + path;
  }
  const int subCode = number == SET_ALTFILE     ? TermSubCode::AlternateCreate
                      : number == SET_EXTRAFILE ? TermSubCode::ExtraCreate
                                                : TermSubCode::PrinterCreate;
  int& handle = number == SET_ALTFILE ? altHandle_ : (number == SET_EXTRAFILE ? extraHandle_ : printHandle_);

  // One ErrorInfo for all attempts, so its tries count up on every retry.
  ErrorInfo info{.subSystem = "TERM",
                 .genCode = GenericCode::Create,
                 .subCode = subCode,
                 .fileName = path,
                 .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault};
  // Ends with an open file or when the error handler does not ask for a retry.
  for (;;) {
    // Read access too when appending: the last byte is looked at.
    const int flags = O_CREAT | O_CLOEXEC | (additive ? O_RDWR : O_WRONLY | O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd >= 0) {
      if (additive) {
        // Appending continues over a final end-of-file byte.
        off_t end = ::lseek(fd, 0, SEEK_END);
        char last = 0;
        // A 10-byte file ending in byte 26 gets position 9, so the next write replaces that byte.
        // The test end > 0 keeps an empty file from being read at offset -1.
        if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last == kEndOfFile) end -= 1;
        ::lseek(fd, end, SEEK_SET);
      }
      handle = fd;
      return;
    }
    // errno is read straight after the failed open, before another call can change it.
    info.osCode = createErrorCode(errno);
    if (!raiseError(info).retry()) {
      // The program goes on without the file: the name is blanked and the handle is still -1 from
      // the close above.
      slot = Value::character("");
      return;
    }
  }
}

// Can be called repeatedly, since a file already closed is skipped; the destructor relies on this
// when shutdown has come first.
void Settings::closeOutputFiles() {
  closeOutputFile(SET_ALTFILE);
  closeOutputFile(SET_EXTRAFILE);
  closeOutputFile(SET_PRINTFILE);
}

// Built on first use, so it is ready whichever code asks first; its destructor runs at normal
// process exit.
Settings& settings() {
  static Settings table;
  return table;
}

Value SET(int number) { return settings().set(number); }
Value SET(int number, const Value& newValue, bool additive) { return settings().set(number, newValue, additive); }

namespace {
int currentErrorLevel = 0;
}

int errorLevel() { return currentErrorLevel; }
void setErrorLevel(int level) { currentErrorLevel = level; }
int ERRORLEVEL() { return currentErrorLevel; }
int ERRORLEVEL(int newLevel) {
  const int old = currentErrorLevel;
  currentErrorLevel = newLevel;
  return old;
}

}  // namespace rankfreq::runtime
