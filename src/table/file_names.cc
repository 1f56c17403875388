#include "table/file_names.h"

#include "runtime/settings.h"

namespace rankfreq::table {

NameRules currentNameRules() {
  const runtime::Settings& s = runtime::settings();
  return NameRules{std::string(s.defaultDir()), std::string(s.path())};
}

std::string withDefaultExtension(std::string_view name, std::string_view extension) {
  if (!runtime::settings().defExtension() || hasExtension(name)) return std::string(name);
  return std::string(name) + std::string(extension);
}

namespace {

std::string resolve(std::string_view name, std::string_view extension, FileCreation creation) {
  OpenMode mode;
  mode.creation = creation;
  return resolveFileName(withDefaultExtension(name, extension), {}, mode, currentNameRules());
}

}  // namespace

std::string resolveForOpen(std::string_view name, std::string_view extension) {
  return resolve(name, extension, FileCreation::None);
}

std::string resolveForCreate(std::string_view name, std::string_view extension) {
  return resolve(name, extension, FileCreation::CreateOrTruncate);
}

}  // namespace rankfreq::table
