// Scratch files of an import: made beside the output with no name in the
// directory (or a unique name unlinked at once where the file system has no
// nameless files), so no way out leaves one behind. Every fault is a Failure
// naming the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rankfreq::exchange {

// An open descriptor of a new scratch file in `directory`.
int openNamelessFile(const std::string& directory, const std::string& output);
// Writes all of `bytes` at the file's position.
void writeWhole(int fd, std::string_view bytes, const std::string& output);
// Reads exactly `size` bytes at `offset`.
void readWholeAt(int fd, char* into, size_t size, uint64_t offset, const std::string& output);

}  // namespace rankfreq::exchange
