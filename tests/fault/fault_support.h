// Support for the fault tests of the real binary: a scratch directory with a
// working directory and a private TMPDIR, the program started through the
// stream driver with limits and identities of our choosing, and an
// independent check that a file is a whole DBF table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/dbf_rows.h"
#include "support/files.h"

namespace fault {

using testsupport::dbfBytes;
using testsupport::dbfRows;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

std::string rankfreqBinary();   // empty when RANKFREQ_BIN is unset
std::string generatorBinary();  // gen_cr in RANKFREQ_TOOLS, empty when missing

// The seven-reference sample (CR C 30, RPY N 4).
std::string sevenReferenceTable();

// Why `bytes` is not a whole DBF table as a clean close leaves it (valid
// version byte and descriptors, record length = sum of the fields, size =
// header + count x record length + the end-of-file byte); empty when it is.
std::string dbfDefect(const std::string& bytes);

// <root>/work is the program's working directory, <root>/tmp its TMPDIR; the
// program's standard output and error go to <root>/out.txt and err.txt.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& root() const { return root_; }
  std::string work(const std::string& name = "") const { return root_ + "/work" + (name.empty() ? "" : "/" + name); }
  std::string tmp() const { return root_ + "/tmp"; }
  // What a program launched with `tag` wrote to standard output and error.
  std::string out(const std::string& tag = "") const { return readFile(root_ + "/out" + tag + ".txt"); }
  std::string err(const std::string& tag = "") const { return readFile(root_ + "/err" + tag + ".txt"); }
  // A copy of the program in <root>/bin that any user may run; empty when
  // it could not be made.
  std::string programCopy() const;
  // Names of the entries of a directory, sorted.
  static std::vector<std::string> entries(const std::string& dir);

 private:
  std::string root_;
};

struct Launch {
  std::string input = "19801995x";  // written to standard input
  // Standard input stays open until the process ends (else it ends after
  // the input): the run must not meet the end of its input while it works.
  bool keepInputOpen = true;
  std::vector<std::string> arguments = {"//NOALERT"};
  int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored)
  uid_t user = 0;              // run as this user when not 0
  std::string tag;             // standard output and error go to out<tag>.txt, err<tag>.txt
  std::string tmpDir;          // TMPDIR when not empty (else the scratch's own)
  // Crash signals go to the program's own handler: a sanitizer built into the
  // program is told to leave them alone.
  bool ownCrashHandling = false;
};

// How the process ended.
struct Ending {
  bool exited = false;
  int code = -1;   // exit code when exited
  int signal = 0;  // terminating signal otherwise
};

// The program running in scratch.work() with TMPDIR = scratch.tmp().
class Program {
 public:
  Program(const Scratch& scratch, const Launch& launch);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  pid_t pid() const { return pid_; }
  // Writes more keys to standard input (while it is open).
  void send(const std::string& keys);
  void closeInput();
  // Waits for the end (kills the process after two minutes: a hang).
  Ending wait();
  // Polls until `ready` holds or the process ended; false when it ended
  // (killed after two minutes without either: a hang).
  bool waitUntil(const std::function<bool()>& ready);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool reaped_ = false;
  Ending ending_;
};

// Modification time of a file in nanoseconds (-1 when it is missing).
int64_t modificationTime(const std::string& path);

}  // namespace fault
