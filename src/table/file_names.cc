/*
 * Applies the current runtime settings to a file name: it adds the default extension where wanted,
 * then lets the io layer resolve the result. Settings are read afresh on each call, so a change
 * affects the next name resolved.
 */
#include "table/file_names.h"

#include "runtime/settings.h"

namespace rankfreq::table {

io::NameRules currentNameRules() {
  const runtime::Settings& s = runtime::settings();
  return io::NameRules{std::string(s.defaultDir()), std::string(s.path())};
}

std::string withDefaultExtension(std::string_view name, std::string_view extension) {
  if (!runtime::settings().defExtension() || io::hasExtension(name)) return std::string(name);
  return std::string(name) + std::string(extension);
}

namespace {

// The extension is settled before the lookup, so the search is for the full name. Only `creation`
// differs between opening and creating.
std::string resolve(std::string_view name, std::string_view extension, io::FileCreation creation) {
  io::OpenMode mode;
  mode.creation = creation;
  return io::resolveFileName(withDefaultExtension(name, extension), {}, mode, currentNameRules());
}

}  // namespace

std::string resolveForOpen(std::string_view name, std::string_view extension) {
  return resolve(name, extension, io::FileCreation::None);
}

std::string resolveForCreate(std::string_view name, std::string_view extension) {
  return resolve(name, extension, io::FileCreation::CreateOrTruncate);
}

}  // namespace rankfreq::table
