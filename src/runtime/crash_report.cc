#include "runtime/crash_report.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/error.h"
#include "runtime/error_output.h"
#include "runtime/switches.h"
#include "runtime/version.h"

namespace rankfreq::runtime {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

volatile sig_atomic_t inCrashHandler = 0;

void onCrash(int sig, siginfo_t* info, void* context) {
  if (inCrashHandler == 0) {
    inCrashHandler = 1;
    // Nothing here may touch the heap: the signal may have come from inside it.
    static char text[2048];
    static constexpr std::string_view kPrefix = "Exception error: ";
    std::memcpy(text, kPrefix.data(), kPrefix.size());
    const std::size_t length =
        kPrefix.size() + formatExceptionReport(text + kPrefix.size(), sizeof text - kPrefix.size(), sig,
                                               info != nullptr ? info->si_addr : nullptr, context);
    writeUnrecoverableReport(6005, std::string_view(text, length), /*direct=*/true);
    // Not releaseConsole(): that redraws and frees through the heap.
    releaseConsoleAfterCrash();
    if (programSwitches().find("BATCH")) _exit(1);
  }
  // Hand the signal back to the system: the default action runs when the
  // handler returns and the faulting instruction executes again (or at once
  // for a signal raised by the program itself).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

std::size_t formatExceptionReport(char* out, std::size_t capacity, int sig, const void* faultAddress,
                                  const void* context) {
  std::size_t length = 0;
  auto add = [&](int written) {
    if (written > 0) length = std::min(capacity, length + static_cast<std::size_t>(written));
  };
  add(std::snprintf(out + length, capacity - length, "%s (%d)\r\n", signalName(sig), sig));
  add(std::snprintf(out + length, capacity - length, "    Fault address: %p\r\n", faultAddress));
#if defined(__x86_64__) && defined(REG_RIP)
  if (context != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* r = uc->uc_mcontext.gregs;
    add(std::snprintf(out + length, capacity - length, "    RIP:%016llx RSP:%016llx RBP:%016llx\r\n",
                      static_cast<unsigned long long>(r[REG_RIP]), static_cast<unsigned long long>(r[REG_RSP]),
                      static_cast<unsigned long long>(r[REG_RBP])));
    add(std::snprintf(out + length, capacity - length, "    RAX:%016llx RBX:%016llx RCX:%016llx RDX:%016llx\r\n",
                      static_cast<unsigned long long>(r[REG_RAX]), static_cast<unsigned long long>(r[REG_RBX]),
                      static_cast<unsigned long long>(r[REG_RCX]), static_cast<unsigned long long>(r[REG_RDX])));
  }
#else
  (void)context;
#endif
  add(std::snprintf(out + length, capacity - length, "    Module: %s", programPath().c_str()));
  return length;
}

void installCrashHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The report's time stamp needs the time zone; load it now, because loading
  // it takes the heap, which a crash handler must not.
  tzset();
  static char alternateStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alternateStack;
  ss.ss_size = sizeof alternateStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

unsigned long availableMemoryKb() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<unsigned long>(pages) / 1024UL * static_cast<unsigned long>(size);
}

std::string buildReport() {
  std::string report = "Korvane run-time " RANKFREQ_VERSION "\r\n";
  report += "Compiler: ";
#if defined(__clang__)
  report += "clang " __clang_version__;
#elif defined(__GNUC__)
  report += "g++ " __VERSION__;
#endif
  report += "\r\nBuilt: " __DATE__ " " __TIME__ "\r\n";
  return report;
}

}  // namespace rankfreq::runtime
