// File names as the settings want them: the DEFAULT directory and PATH
// search list, and the default extension when DEFEXTENSION is on.
#pragma once

#include <string>
#include <string_view>

#include "io/file_io.h"

namespace rankfreq::table {

// Name rules from the DEFAULT and PATH settings.
io::NameRules currentNameRules();

// `name` with `extension` (".dbf", ".ntx", ...) appended when it has none
// and the DEFEXTENSION setting is on.
std::string withDefaultExtension(std::string_view name, std::string_view extension);

// Resolves a name for opening (search path allowed) or creating.
std::string resolveForOpen(std::string_view name, std::string_view extension);
std::string resolveForCreate(std::string_view name, std::string_view extension);

}  // namespace rankfreq::table
