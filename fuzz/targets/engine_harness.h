// What the file-based fuzz targets share: a scratch directory for the files
// they write, the drivers registered once, and an error handler that answers
// as a user who never retries would (default where allowed, a nil substitute
// where one is asked for, else "Quit").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rankfreq::fuzz {

// Absolute path of `name` in the scratch directory (made on first use,
// removed at exit).
std::string scratchPath(const std::string& name);
// Writes the bytes to the file, replacing it.
void writeScratchFile(const std::string& path, const uint8_t* data, size_t size);
// Runs `body` with the drivers registered, default settings, the handler
// above and no open work area; closes every area afterwards. A "Quit" ends
// the body early, as it would end the program.
void runEngine(const std::function<void()>& body);
// How many errors the handler has been given so far.
long errorsRaised();

}  // namespace rankfreq::fuzz
