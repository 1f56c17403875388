#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# checkers on) and runs each for a while, seeded from fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [target ...]      targets: dbf_table ntx_order key_decoder
#                                              color_string val_text wos_plain_text
#                                              wos_tab_delimited scopus_csv reference_parser
#                                              open_sources gzip_input
#                                              (default: all)
#   FUZZ_SECONDS=60                   run time per target
#   FUZZ_BUILD=build-fuzz             build directory
#
# New coverage goes to $FUZZ_BUILD/corpus/<target> (not into the repository);
# a crash leaves its input in $FUZZ_BUILD/artifacts/<target>/. Inputs worth
# keeping are copied by hand into fuzz/corpus/<target>/, which `make test`
# replays.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
all=(dbf_table ntx_order key_decoder color_string val_text wos_plain_text wos_tab_delimited scopus_csv reference_parser
     open_sources gzip_input)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

cxx=""
for c in clang++-14 clang++; do command -v "$c" >/dev/null && { cxx=$c; break; }; done
if [ -z "$cxx" ] || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: installing clang and libFuzzer"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
  cxx=clang++-14
fi

[ -f "$build/build.ninja" ] || CXX=$cxx cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j 2

for t in "${targets[@]}"; do
  case $t in
    dbf_table|ntx_order) max_len=65536 ;;
    *) max_len=4096 ;;
  esac
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  echo "fuzz: $t for ${seconds}s"
  nice -n 10 "$build/fuzz_$t" -max_total_time="$seconds" -max_len=$max_len -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "fuzz/corpus/$t"
done
