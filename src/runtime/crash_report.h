// Processor exceptions (crash signals) and the run-time's own reports.
//
// A crash signal is reported as unrecoverable error 6005 ("Exception error: "
// followed by the signal, the fault address and the registers). With the
// BATCH switch the process then ends at once (exit code 1); otherwise the
// signal is handed back to the system (default action: the process dies by
// the signal, possibly with a core dump).
#pragma once

#include <string>

namespace rankfreq::runtime {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL (on an
// alternate stack, so a stack overflow is reported too).
void installCrashHandler();

// The text after "Exception error: " for a signal, first the signal line,
// then one line per detail, written into `out` without allocating (the crash
// handler runs where the heap may be broken); returns its length, at most
// `capacity`.
std::size_t formatExceptionReport(char* out, std::size_t capacity, int signalNumber, const void* faultAddress,
                                  const void* context);

// Available memory for the INFO report, in KiB.
unsigned long availableMemoryKb();

// The BUILD report (lines ending in CR LF).
std::string buildReport();

}  // namespace rankfreq::runtime
