// The command line of crtool:
//   crtool import [-o FILE] [--force] [--width N] FILE...
//   crtool csv TABLE.dbf
//   crtool --help | --version
// Options of import may stand before or after the files; "--" ends them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/import.h"

namespace rankfreq::exchange {

struct Command {
  enum class Kind { Help, Version, Import, Csv };
  Kind kind = Kind::Help;
  ImportOptions import;
  std::string table;  // csv
};

// Throws a Failure with exit code 2 for a usage error.
Command parseCommandLine(const std::vector<std::string>& args);

// The whole program: parses the arguments (without the program name), runs
// the command and returns the exit code.
int runCrtool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rankfreq::exchange
