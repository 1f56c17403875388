#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: when every package is present it does nothing (no network access).
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev   # build and unit tests
  tmux                                 # end-to-end tests in a real terminal emulator
  python3 python3-dbfread              # an independent DBF reader for cross-checks
  sqlite3 gawk mawk time               # benchmark peers and peak-memory measurement
  liburing-dev                         # the submission ring for batched reads and writes
  libsimdjson-dev libisal-dev          # JSON exports; gzip input inflated by igzip
  zlib1g-dev                           # gzip files made by the tests
  librsvg2-bin chromium                # real renderers for the charts (SVG) and the report page (HTML)
  netpbm                               # PNG to PPM, so a test reads rendered pixels without an image library
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
