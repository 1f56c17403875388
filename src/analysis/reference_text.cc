#include "analysis/reference_text.h"

#include <bit>

namespace rankfreq::analysis {

std::string_view trimTrailingBlanks(std::string_view bytes) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t end = bytes.size();
#if defined(__SSE2__) && defined(__x86_64__)
  // 32 bytes at a time, one mask bit per byte that is a blank: the blanks
  // that end the block are the mask's leading ones.
  const __m128i blanks = _mm_set1_epi8(' ');
  while (end >= 32) {
    const auto* block = reinterpret_cast<const __m128i*>(data + end - 32);
    const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block), blanks))) |
                          uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block + 1), blanks))) << 16;
    if (mask != 0xffffffffu) return bytes.substr(0, end - size_t(std::countl_one(mask)));
    end -= 32;
  }
#endif
  // Whole blocks of 32 blanks first: four words compared at once.
  while (end >= 32) {
    const uint8_t* block = data + end - 32;
    const uint64_t differs = (runtime::readLe64(block) ^ kBlanks) | (runtime::readLe64(block + 8) ^ kBlanks) |
                             (runtime::readLe64(block + 16) ^ kBlanks) | (runtime::readLe64(block + 24) ^ kBlanks);
    if (differs != 0) break;
    end -= 32;
  }
  // Then word by word: in a little-endian word the last byte is the most
  // significant, so the blanks that end the word are its leading zero bytes
  // once the blanks are xored away.
  while (end >= 8) {
    const uint64_t differs = runtime::readLe64(data + end - 8) ^ kBlanks;
    if (differs != 0) return bytes.substr(0, end - size_t(std::countl_zero(differs) / 8));
    end -= 8;
  }
  while (end > 0 && data[end - 1] == ' ') --end;
  return bytes.substr(0, end);
}

std::string referenceKey(std::string_view text) {
  const std::string_view trimmed = trimTrailingBlanks(text);
  std::string key(trimmed.size(), '\0');
  putReferenceUpper(reinterpret_cast<uint8_t*>(key.data()), trimmed);
  return key;
}

}  // namespace rankfreq::analysis
