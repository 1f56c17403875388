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

namespace rankfreq::crtool {

using exchange::ImportOptions;

struct Command {
  enum class Kind { Help, Version, Import, Csv };
  Kind kind = Kind::Help;
  ImportOptions import;
  std::string table;  // csv
};

// Throws a Failure with exit code 2 for a usage error.
Command parseCommandLine(const std::vector<std::string>& args);

// A command that reads its own arguments (those after its name) and
// returns the exit code. Each has a file of its own in this folder and a
// line in the command table (command_line.cc).
using CommandRunner = int (*)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The whole program: parses the arguments (without the program name), runs
// the command and returns the exit code.
int runCrtool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rankfreq::crtool
