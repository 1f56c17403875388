// The reference rule: two cited-reference texts are one reference when they
// are equal once their trailing blanks are dropped and a-z are read as A-Z
// (runtime::upperChar's rule; no other byte changes, so accented letters,
// digits, punctuation and inner blanks stay as written). Every analysis
// groups, keys and fingerprints references through the helpers here, each
// the same rule in the form one hot loop needs: a byte, a span written into
// a key, eight bytes in a word, sixteen at once, a whole text.
//
// reference_text_test checks every form against the byte form.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/coding.h"
#include "runtime/operators.h"

namespace rankfreq::analysis {

// One byte by the rule.
inline char referenceUpper(char c) { return runtime::upperChar(c); }

// `bytes` without its trailing blanks, 32 bytes at a time (16-byte vector
// compares where the processor has them, else four word compares).
std::string_view trimTrailingBlanks(std::string_view bytes);

// The text's bytes by the rule at `at` (text.size() bytes; trimming is the
// caller's, who knows whether the text has blanks to drop).
inline void putReferenceUpper(uint8_t* at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) at[i] = uint8_t(referenceUpper(text[i]));
}

// A text as a reference: trailing blanks dropped, a-z as A-Z.
std::string referenceKey(std::string_view text);

// The eight bytes of `word` by the rule. A byte is a lower-case letter when
// its low seven bits are at least 'a' and at most 'z' and its high bit is
// clear; such a byte loses 0x20. No carry crosses a byte: each
// low-seven-bit sum stays below 0x100.
inline uint64_t referenceUpperWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = word & (0x7f * kOnes);
  const uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;
  const uint64_t lower = atLeastA & ~aboveZ & ~word & (0x80 * kOnes);
  return word ^ (lower >> 2);
}

// The 16 bytes at `p` by the rule, as two little-endian words.
inline void referenceUpper16(const uint8_t* p, uint64_t& first, uint64_t& second) {
#if defined(__SSE2__) && defined(__x86_64__)
  // All 16 at once: adding 0x80 - 'a' takes a-z, and only them, to the
  // signed bytes -128 to -103.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - 'a'))), _mm_set1_epi8(char(-128 + 26)));
  const __m128i upper = _mm_xor_si128(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
  first = uint64_t(_mm_cvtsi128_si64(upper));
  second = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(upper, upper)));
#else
  first = referenceUpperWord(runtime::readLe64(p));
  second = referenceUpperWord(runtime::readLe64(p + 8));
#endif
}

}  // namespace rankfreq::analysis
