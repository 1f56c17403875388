// The error output: where the "Quit" report, the cancel report and the
// unrecoverable-error report go.
//
// The handle is the standard error, or the standard output under the STDERR
// switch. While the console runs it installs its own writer (flush the screen,
// write the bytes unchanged, take the console back); without one the bytes go
// straight to the handle.
#pragma once

#include <functional>
#include <string_view>

namespace rankfreq::runtime {

// File descriptor of the error output (2, or 1 under STDERR).
int errorOutputHandle();
void setErrorOutputHandle(int fd);

// Writes bytes to the error output through the installed writer.
void writeErrorOutput(std::string_view bytes);

// The console's writer; an empty function restores the plain write.
using ErrorOutputWriter = std::function<void(std::string_view)>;
void setErrorOutputWriter(ErrorOutputWriter writer);

// Writes all bytes to a descriptor, retrying short writes and EINTR.
// Returns false on an error.
bool writeAll(int fd, std::string_view bytes);

// Gives the terminal back (restores what the console took over). Installed by
// the start-up from its hooks; used by the shutdown and unrecoverable errors.
// Runs the installed function at most once.
void setConsoleReleaser(std::function<void()> release);
void releaseConsole();

// Gives the terminal back from a crash handler, after the report: the signal
// may have come from inside the allocator or while a lock was held, so the
// installed function takes neither (async-signal-safe calls only) and
// nothing here does either. The console installs it while it runs.
using CrashConsoleReleaser = void (*)();
void setCrashConsoleReleaser(CrashConsoleReleaser release);
void releaseConsoleAfterCrash();

}  // namespace rankfreq::runtime
