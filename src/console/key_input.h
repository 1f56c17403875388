// Key input: the break flag, reading device keys into the type-ahead buffer,
// INKEY, internal::WAIT, LASTKEY, NEXTKEY and SETKEY, and the poll that the engines
// run during long computations.
//
// With the CANCEL setting on, the codes 256 (break key, interrupt signal,
// console closed) and 302 (Alt+C) are never queued: they write the
// "Cancelled at: " report to the error output and throw runtime::ProgramExit
// (exit code unchanged, exit procedures skipped).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rankfreq::console {

// A SET KEY block: called with the calling procedure's name and line and the
// name of the variable being read ("" outside a form).  Its result says
// whether the key was consumed.
using KeyBlock = std::function<bool(std::string_view procedure, int line, std::string_view variable)>;

// Reads at most one device key into the type-ahead buffer (only while the
// TYPEAHEAD setting is not 0).  May throw runtime::ProgramExit (cancel).
void PollKeys();

// No argument: no wait.  At least 0.01 seconds: waits at most that long.
// 0, negative or smaller: waits until a key comes.  mask: event classes
// (default: the EVENTMASK setting).  Returns the key code or 0.
int INKEY(std::optional<double> seconds = std::nullopt, std::optional<int> mask = std::nullopt);

// Writes the prompt with QOUT ("Press any key to continue..." when absent),
// waits for one key (running SET KEY blocks), echoes a key 32..255 and
// returns it as a one-character text (the character 0 for other keys).
// The system's __WAIT (C++ reserves names with a double underscore).
namespace internal {
std::string WAIT(std::optional<std::string_view> prompt = std::nullopt);
}  // namespace internal

int LASTKEY();
int NEXTKEY();

// The block bound to a key (empty when none); binds a new one when given
// (an empty function removes the binding).  Returns the previous block.
KeyBlock SETKEY(int keyCode);
KeyBlock SETKEY(int keyCode, KeyBlock block);

// The break flag: set from signal handlers and by drivers (end of input),
// taken by the key reader as code 256.
void setBreakFlag();
bool takeBreakFlag();

// Called by the runtime every fixed amount of work; polls the keyboard.
void pollDuringComputation();

// A cancel is under way: waits return 0 at once.
bool quitPending();
// A new run starts with no cancel under way (console start-up).
void clearQuitPending();

}  // namespace rankfreq::console
