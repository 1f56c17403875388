// disk_peak: follows the disk space a tool under measurement takes, for the
// benchmark: the blocks allocated under a work folder, and under a folder of
// temporary files together with the files there that are already unlinked
// but still open (a nameless sort file, say), found through /proc/*/fd.
//
// usage: disk_peak OUT DIR TMP [--once]
//   Twice a second, until terminated, writes "dir_kib tmp_kib" (the peaks so
//   far) to OUT. With --once, takes one sample, writes it and ends.
//
// One process that only reads directories and file attributes: a sample
// costs well under a millisecond of processor time, so it does not slow the
// tool it watches (a sampler that starts du and find every time took a few
// seconds of a 30-second run on two processors).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>

namespace {

using FileId = std::pair<dev_t, ino_t>;

volatile sig_atomic_t gStop = 0;

void onTerminate(int) { gStop = 1; }

// Allocated bytes of `path` and everything under it (each file counted
// once, however many names it has), as du counts them.
uint64_t allocatedUnder(const std::string& path, std::set<FileId>& seen) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (!seen.insert({st.st_dev, st.st_ino}).second) return 0;
  uint64_t bytes = uint64_t(st.st_blocks) * 512;
  if (!S_ISDIR(st.st_mode)) return bytes;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return bytes;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bytes += allocatedUnder(path + "/" + entry->d_name, seen);
  }
  closedir(dir);
  return bytes;
}

bool isProcessNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// Allocated bytes of the files under `folder` that some process still holds
// open after they were unlinked.
uint64_t unlinkedOpenUnder(const std::string& folder, std::set<FileId>& seen) {
  const std::string prefix = folder + "/";
  const std::string suffix = " (deleted)";
  uint64_t bytes = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* process = readdir(proc)) {
    if (!isProcessNumber(process->d_name)) continue;
    const std::string fds = std::string("/proc/") + process->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;  // ended meanwhile, or not ours to read
    while (dirent* fd = readdir(dir)) {
      if (fd->d_name[0] == '.') continue;
      const std::string link = fds + "/" + fd->d_name;
      char target[4096];
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string name(target, size_t(n));
      if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      struct stat st;
      if (stat(link.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
      bytes += uint64_t(st.st_blocks) * 512;
    }
    closedir(dir);
  }
  closedir(proc);
  return bytes;
}

bool writePeaks(const char* out, uint64_t dirKib, uint64_t tmpKib) {
  const std::string temporary = std::string(out) + ".new";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(dirKib), static_cast<unsigned long long>(tmpKib));
  // Renamed into place, so a reader never sees half a line.
  return std::fclose(f) == 0 && std::rename(temporary.c_str(), out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "--once") == 0)) {
    std::fprintf(stderr, "usage: disk_peak OUT DIR TMP [--once]\n");
    return 2;
  }
  const bool once = argc == 5;
  std::signal(SIGTERM, onTerminate);
  std::signal(SIGINT, onTerminate);
  // The folder of temporary files by the name the kernel shows for open
  // files in it (symbolic links resolved).
  char resolved[4096];
  const std::string tmp = realpath(argv[3], resolved) != nullptr ? resolved : argv[3];
  uint64_t peakDir = 0, peakTmp = 0;
  while (gStop == 0) {
    std::set<FileId> seenDir, seenTmp;
    const uint64_t dirKib = allocatedUnder(argv[2], seenDir) / 1024;
    const uint64_t tmpKib = (allocatedUnder(tmp, seenTmp) + unlinkedOpenUnder(tmp, seenTmp)) / 1024;
    if (dirKib > peakDir) peakDir = dirKib;
    if (tmpKib > peakTmp) peakTmp = tmpKib;
    if (!writePeaks(argv[1], peakDir, peakTmp)) {
      std::perror(argv[1]);
      return 1;
    }
    if (once) break;
    const timespec half{0, 500'000'000};
    nanosleep(&half, nullptr);  // a signal ends the wait early
  }
  return 0;
}
