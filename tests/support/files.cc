/*
 * Gives the tests their paths, scratch directories, whole-file access and shell commands. Commands
 * go through the system shell, so callers quote each path or text with shellQuote before joining
 * it in. Failures come back as an empty string, an empty path or -1 instead of an exception in
 * most helpers, and the caller has to check for them.
 */
#include "support/files.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef RANKFREQ_E2E_BIN
#define RANKFREQ_E2E_BIN ""
#endif
#ifndef RANKFREQ_E2E_TOOLS
#define RANKFREQ_E2E_TOOLS ""
#endif

namespace testsupport {

namespace {

// An environment variable, or the path the build put in when it is unset.
std::string env(const char* name, const char* built) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? v : built;
}

}  // namespace

std::string rankfreqBinary() { return env("RANKFREQ_BIN", RANKFREQ_E2E_BIN); }
std::string toolsDirectory() { return env("RANKFREQ_TOOLS", RANKFREQ_E2E_TOOLS); }
bool haveTmux() { return runShell("command -v tmux >/dev/null 2>&1") == 0; }

ScratchDir::ScratchDir(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in `pattern`, so path_ is copied only after it
  // succeeds.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // A test may have taken write or search permission away somewhere below.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the iterator steps on and enters the directory. Links are left out
    // because changing permissions follows them, perhaps to a place outside the scratch directory.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as "", just like an empty one.
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string shellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string captureShell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

}  // namespace testsupport
