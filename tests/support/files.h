// Files, shell commands and scratch directories shared by every test
// program. Scratch directories live under TMPDIR (or /tmp), so tests never
// depend on where the checkout lives.
#pragma once

#include <string>

namespace testsupport {

// The program and the tools directory: the environment variables RANKFREQ_BIN
// and RANKFREQ_TOOLS when set, else the paths of this build.
std::string rankfreqBinary();
std::string toolsDirectory();
bool haveTmux();

// A fresh directory under the temporary directory, removed with everything in
// it when the object goes (write permission is given back first, so a test may
// leave it read-only). path() is empty when it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "rankfreq-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Single-quotes a text for the shell.
std::string shellQuote(const std::string& text);
// Runs a shell command; returns its exit status (-1 when it did not exit).
int runShell(const std::string& command);
// Runs a shell command and returns what it wrote to standard output.
std::string captureShell(const std::string& command);

}  // namespace testsupport
