// libFuzzer entry of one target; scripts/fuzz.sh compiles it once per target
// with FUZZ_TARGET set to the entry function's name.
#include "targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rankfreq::fuzz::FUZZ_TARGET(data, size);
  return 0;
}
