/*
 * Keeps one process-wide set of settings and swaps it per scope; nested scopes must end in reverse
 * order.
 */
#include "io/test_settings.h"

namespace rankfreq::io {

namespace detail {
TestSettings activeTestSettings;
}  // namespace detail

ScopedTestSettings::ScopedTestSettings(const TestSettings& settings) : previous_(detail::activeTestSettings) {
  detail::activeTestSettings = settings;
}

ScopedTestSettings::~ScopedTestSettings() { detail::activeTestSettings = previous_; }

}  // namespace rankfreq::io
