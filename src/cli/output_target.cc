/*
 * Looks an output path up with stat and lstat and turns the answer into an OutputTarget or a usage
 * Failure. Both refusal functions go through examineOutput, which changes nothing on disk, so an
 * answer describes the file system only at the moment of the call.
 */
#include "cli/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/failure.h"
#include "cli/temporary_table.h"

namespace rankfreq::cli {

namespace {

// The final target of a chain of symbolic links (which need not exist).
std::string finalTarget(std::string path) {
  // The limit ends a cycle of links, which would otherwise be followed forever, with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may have been cut short, so the link itself is returned
    // instead of a partial target.
    if (n < 0 || size_t(n) >= target.size()) return path;
    target.resize(size_t(n));
    // A relative target counts from the directory of its link: out/a.dbf pointing to b.dbf gives
    // out/b.dbf.
    path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
  }
  throw Failure{path, 0, systemReason(ELOOP), kExitUsage};
}

}  // namespace

OutputTarget examineOutput(const std::string& path) {
  OutputTarget target;
  target.place = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there, or a link to nothing: its target is what gets made.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) target.place = finalTarget(path);
    return target;
  }
  target.exists = true;
  if (S_ISDIR(st.st_mode)) throw Failure{path, 0, systemReason(EISDIR), kExitUsage};
  if (!S_ISREG(st.st_mode)) {
    target.kind = OutputTarget::Kind::Stream;
    return target;
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) target.place = finalTarget(path);
  return target;
}

void refuseExisting(const std::string& path, bool force) {
  const OutputTarget target = examineOutput(path);
  if (target.kind == OutputTarget::Kind::File && target.exists && !force)
    throw Failure{path, 0, "exists already (--force replaces it)", kExitUsage};
}

void refuseExistingTable(const std::string& path, bool force) {
  if (examineOutput(path).kind != OutputTarget::Kind::File) throw Failure{path, 0, "not a regular file", kExitUsage};
  refuseExisting(path, force);
}

}  // namespace rankfreq::cli
