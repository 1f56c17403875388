/*
 * Runs the real program as a child process in a throwaway directory and checks the DBF bytes it
 * leaves behind. Scratch makes the directories; Program takes its paths from there, forks, execs
 * the binary and feeds it keys through a pipe, while the output lands in files that Scratch reads
 * back. The child's status is collected in waitUntil, which wait and the destructor of Program
 * both rely on. A Scratch has to outlive the programs running in it, because its destructor
 * deletes the whole tree.
 */
#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/le_bytes.h"

namespace fault {

std::string rankfreqBinary() {
  const char* bin = std::getenv("RANKFREQ_BIN");
  return bin != nullptr ? bin : "";
}

std::string generatorBinary() {
  const char* tools = std::getenv("RANKFREQ_TOOLS");
  if (tools == nullptr) return "";
  std::string path = std::string(tools) + "/gen_cr";
  return fileExists(path) ? path : "";
}

namespace {

unsigned get16(const std::string& s, size_t at) { return unsigned(testsupport::leValue(s, at, 2)); }
uint32_t get32(const std::string& s, size_t at) { return uint32_t(testsupport::leValue(s, at, 4)); }

}  // namespace

std::string sevenReferenceTable() {
  return dbfBytes({{"CR", 'C', 30}, {"RPY", 'N', 4}}, testsupport::sevenReferenceRows());
}

// Checks run from the outside in: each size is verified before the bytes it covers are read, and
// the first defect found is the one returned.
std::string dbfDefect(const std::string& s) {
  if (s.size() < 32) return "shorter than a header";
  if (uint8_t(s[0]) != 0x03) return "version byte is not 0x03";
  const unsigned headerLength = get16(s, 8), recordLength = get16(s, 10);
  const uint32_t count = get32(s, 4);
  // The upper bound keeps the descriptor loop inside the string, since that loop only compares
  // against headerLength.
  if (headerLength < 34 || headerLength > s.size()) return "header length out of the file";
  // Starts at 1 for the deletion flag that precedes the fields of each record. With CR C 30 and
  // RPY N 4 the sum is 1 + 30 + 4 = 35.
  unsigned fieldsLength = 1;
  size_t at = 32;
  for (; at + 32 <= headerLength && s[at] != '\x0D'; at += 32) {
    const char type = s[at + 11];
    if (std::string("CNLDF").find(type) == std::string::npos) return "unexpected field type";
    // A character field takes its width from two bytes, 16 and 17, so it can exceed 255; other
    // types use byte 16 alone.
    fieldsLength += type == 'C' ? get16(s, at + 16) : uint8_t(s[at + 16]);
  }
  if (at >= headerLength || s[at] != '\x0D') return "no descriptor terminator";
  if (fieldsLength != recordLength) return "record length is not the sum of the fields";
  // Computed in 64 bits, as the product of a large count and record length would wrap in 32. A
  // header of 98 bytes with 7 records of 35 gives 98 + 245 + 1 = 344.
  const uint64_t expected = uint64_t(headerLength) + uint64_t(recordLength) * count + 1;
  if (s.size() != expected) {
    std::ostringstream why;
    why << "size " << s.size() << " does not hold the " << count << " records of the header (expected " << expected
        << ")";
    return why.str();
  }
  if (s.back() != '\x1A') return "no end-of-file byte after the last record";
  return "";
}

Scratch::Scratch() {
  // Under /tmp rather than TMPDIR, whose parents may be private: a run as a
  // lesser user must reach its working directory and its copy of the program
  // however the checkout's or TMPDIR's parents are protected. Mode 0711 lets
  // it pass through without listing.
  char pattern[] = "/tmp/rankfreq-fault-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root_ = pattern;
  ::chmod(root_.c_str(), 0711);
  for (const std::string& dir : {work(), tmp()}) {
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0755);  // whatever the umask
  }
}

Scratch::~Scratch() {
  std::error_code ignored;
  // A test may have made the directory read-only (mode 0555); without write permission its owner
  // could not remove the entries in it.
  std::filesystem::permissions(work(), std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::string Scratch::programCopy() const {
  const std::string dir = root_ + "/bin", copy = dir + "/rankfreq";
  // Later launches reuse the first copy, which may be running at that moment.
  if (fileExists(copy)) return copy;
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  std::filesystem::copy_file(rankfreqBinary(), copy, ec);
  if (ec) return "";
  ::chmod(dir.c_str(), 0711);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

std::vector<std::string> Scratch::entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Program::Program(const Scratch& scratch, const Launch& launch) {
  int pipeFds[2];
  // Close-on-exec: a program started later must not hold this one's input open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  const std::string work = scratch.work(), tmp = launch.tmpDir.empty() ? scratch.tmp() : launch.tmpDir;
  const std::string outPath = scratch.root() + "/out" + launch.tag + ".txt";
  const std::string errPath = scratch.root() + "/err" + launch.tag + ".txt";
  // Another user runs a copy of the program in the scratch directory: the
  // build tree may sit under a directory only its owner can enter.
  const std::string program = launch.user != 0 ? scratch.programCopy() : rankfreqBinary();
  if (program.empty()) std::abort();
  std::vector<std::string> args = {program};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  // Built before the fork, so the child only has to set it. The handler switches come after the
  // caller's own options, so they win over earlier settings of the same names.
  std::string sanitizerOptions;
  if (launch.ownCrashHandling) {
    const char* given = std::getenv("ASAN_OPTIONS");
    sanitizerOptions = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    sanitizerOptions += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
  }
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must not change or grow from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[0], 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Opened before the change of user: the scratch root has mode 0711, so a lesser user could not
    // create files there.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    if (!sanitizerOptions.empty()) ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    ::unsetenv("KORVANE");
    ::unsetenv("TRESSEL");
    ::unsetenv("KV_GT");
    // A crash provoked by a test must not leave a core file among the entries it then checks.
    struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (launch.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      struct rlimit limit = {rlim_t(launch.fileSizeLimit), rlim_t(launch.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Codes 125, 126 and 127 tell a failed identity change, chdir and exec apart.
    if (launch.user != 0 && (::setgid(launch.user) != 0 || ::setuid(launch.user) != 0)) ::_exit(125);
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  input_ = pipeFds[1];
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a program that has already ended returns an error instead of
  // killing the test process.
  send(launch.input);
  if (!launch.keepInputOpen) closeInput();
}

// Loops because a pipe may accept only part of the keys. On an error the rest is dropped silently,
// and after closeInput the call does nothing.
void Program::send(const std::string& keys) {
  size_t done = 0;
  while (input_ >= 0 && done < keys.size()) {
    ssize_t n = ::write(input_, keys.data() + done, keys.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

Program::~Program() {
  // The kill comes before the input is closed, so the program never reacts to an end of input
  // here, and waiting afterwards leaves no zombie.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  closeInput();
}

void Program::closeInput() {
  if (input_ >= 0) ::close(input_);
  // Marks the pipe as closed, so a repeated call cannot close a descriptor number that has since
  // been reused.
  input_ = -1;
}

bool Program::waitUntil(const std::function<bool()>& ready) {
  // A run that neither ends nor gets ready hangs: it is killed after two
  // minutes, far beyond any run of these tests on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool killed = false;
  // The condition is tested before the child's status, so a process that got ready and then ended
  // still counts as ready.
  while (!ready()) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      ending_.exited = WIFEXITED(status);
      ending_.code = ending_.exited ? WEXITSTATUS(status) : -1;
      ending_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return false;
    }
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);  // the ending shows the kill
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Ending Program::wait() {
  // The guard matters: once the child is reaped, waitpid would not report it again. A condition
  // that never holds makes the loop run until the process ends.
  if (!reaped_) waitUntil([] { return false; });
  return ending_;
}

int64_t modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Nanoseconds reveal a rewrite within the same second: 2 s and 5 ns give 2000000005.
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace fault
