// Replays the fuzz corpus (seeds and every input the fuzzers kept) through the
// same entry functions the fuzz build uses, so that a fixed crash stays fixed.
// A crash or a broken invariant ends this program, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets/targets.h"

namespace {

using rankfreq::fuzz::kTargets;
using rankfreq::fuzz::Target;

std::filesystem::path corpusRoot() {
  const char* source = std::getenv("RANKFREQ_SOURCE");
  return std::filesystem::path(source != nullptr ? source : ".") / "fuzz" / "corpus";
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryInputRunsThrough) {
  const std::filesystem::path dir = corpusRoot() / std::string(GetParam().name);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no seeds in " << dir;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    GetParam().entry(bytes.data(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
