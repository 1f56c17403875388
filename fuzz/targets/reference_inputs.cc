// Cited-reference texts through the parser and the pair judgement of
// crtool merge.
#include <string_view>

#include "analysis/merge/scores.h"
#include "analysis/reference_parser.h"
#include "targets.h"

namespace rankfreq::fuzz {

void referenceParser(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Two references: the bytes up to the first line end, and the rest.
  const size_t end = bytes.find('\n');
  const std::string_view first = bytes.substr(0, end);
  const std::string_view second = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  const analysis::ParsedReference a = analysis::parseReference(analysis::referenceKey(first));
  const analysis::ParsedReference b = analysis::parseReference(analysis::referenceKey(second));
  const analysis::BlockKey block = analysis::blockOf(first);
  if (block.letter != '#' && (block.letter < 'A' || block.letter > 'Z')) fail("a block letter outside A-Z");
  if (block.year < 0 || block.year > 9999) fail("a block year outside 0-9999");
  if (analysis::referenceKey(analysis::referenceKey(first)) != analysis::referenceKey(first))
    fail("the reference rule is not idempotent");
  const double ab = analysis::merge::pairScore(a, b), ba = analysis::merge::pairScore(b, a);
  if (!(ab >= 0.0 && ab <= 1.0)) fail("a pair score outside 0-1");
  if (ab != ba) fail("a pair score that depends on the order of the pair");
}

}  // namespace rankfreq::fuzz
