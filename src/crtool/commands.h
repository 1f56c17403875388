// The commands that read their own arguments (see CommandRunner): one file
// each in this folder, listed in the command table of command_line.cc.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rankfreq::crtool {

int runRpys(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int runIndicators(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int runMerge(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int runReport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rankfreq::crtool
