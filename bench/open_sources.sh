#!/usr/bin/env bash
# Benchmarks `crtool import` of OpenAlex works with the resolution of their
# cited identifiers: 200,000 citing works of 30 referenced works each, in
# gzip-compressed JSON Lines parts like the snapshot's (tools/gen_openalex:
# realistic works of about 6 KB of JSON each, abstract inverted index,
# authorships with institutions, topics), and a lookup folder of 1,000,000
# works that holds 90 % of the cited ones. Each run times, side by side on the
# same files:
#   gzip -dc   of every part to /dev/null (the floor: inflating alone)
#   crtool     import PARTS --lookup FOLDER --unresolved FILE; target <= 1.5x
# Prints median wall time, median CPU time, peak resident memory (target
# <= 512 MiB), the median per-run ratio crtool / gzip, the rate in works per
# second, and what the whole snapshot would take at that rate.
# Result checks: every reference is written, and resolved plus left as an
# identifier add up to them; the unresolved list holds only W ids.
#
# usage: bench/open_sources.sh BUILD_DIR
#   BENCH_OPEN_SCALE  divides the sizes (default 1: the full case; 10: a tenth)
#   BENCH_RUNS        runs per tool (default 3)
#   BENCH_WORK        scratch folder (default BUILD_DIR/bench)
#   SNAPSHOT_WORKS    works of the whole snapshot for the extrapolation
#                     (default 250000000)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
scale=${BENCH_OPEN_SCALE:-1}
work=$work/open_sources_$scale
snapshot=${SNAPSHOT_WORKS:-250000000}
oa_gen=$build/tools/gen_openalex
time_format='%e %M %U %S'
require "$crtool" "$oa_gen" /usr/bin/time /usr/bin/gzip

citing=$((200000 / scale)) universe=$((1000000 / scale)) refs=30
# Parts of 50,000 citing and 100,000 lookup works (the snapshot's parts hold
# tens of thousands to a few hundred thousand works each).
citing_part=$((50000 / scale)) lookup_part=$((100000 / scale))

# gen_part FILE FIRST COUNT: one gzip-compressed part, made once
gen_part() {
  [ -f "$1" ] && return
  "$oa_gen" --first "$2" --count "$3" --refs "$refs" --universe "$universe" --found 0.9 --seed 7 | gzip -6 > "$1.new"
  mv "$1.new" "$1"
}
mkdir -p "$work/citing" "$work/lookup"
echo "bench: generating $citing citing works and a lookup of $universe works in $work" >&2
# The lookup holds works 0 .. universe-1, the cited ones among them; the
# citing works are numbered after them. Two parts at a time, one per core.
jobs=()
for ((first = 0; first < universe; first += lookup_part)); do
  gen_part "$work/lookup/part_$(printf '%03d' $((first / lookup_part))).gz" "$first" "$lookup_part" & jobs+=($!)
  if [ ${#jobs[@]} -ge 2 ]; then wait "${jobs[0]}"; jobs=("${jobs[@]:1}"); fi
done
for ((first = 0; first < citing; first += citing_part)); do
  gen_part "$work/citing/part_$(printf '%03d' $((first / citing_part))).gz" $((universe + first)) "$citing_part" &
  jobs+=($!)
  if [ ${#jobs[@]} -ge 2 ]; then wait "${jobs[0]}"; jobs=("${jobs[@]:1}"); fi
done
wait
# A manifest as the snapshot has one: passed over by the folder's rules.
echo '{"entries":[]}' > "$work/lookup/manifest"

: > "$work/gzip.times"; : > "$work/crtool.times"
for ((i = 1; i <= runs; i++)); do
  echo "bench: open sources run $i/$runs" >&2
  timed "$work/gzip" "$work" sh -c "gzip -dc citing/*.gz lookup/*.gz > /dev/null 2> gzip.err"
  rm -f "$work/cr.dbf" "$work/unresolved.txt"
  timed "$work/crtool" "$work" sh -c "'$crtool' import -o cr.dbf --unresolved unresolved.txt citing/*.gz \
    --lookup lookup 2> crtool.err"
done

count() { awk -v label="$1" 'index($0, label) == 1 { print $NF }' "$work/crtool.err"; }
written=$(count "references written") resolved=$(count "references resolved")
left=$(count "references left as an identifier")
status=0 checks="references: $written written, $resolved resolved, $left left as an identifier"
if [ "$written" != $((citing * refs)) ] || [ $((resolved + left)) != "$written" ]; then
  checks="$checks: WRONG (expected $((citing * refs)) written, all resolved or left)"; status=1
fi
if grep -qv '^W[0-9]*$' "$work/unresolved.txt"; then checks="$checks; unresolved list holds other lines"; status=1; fi

works=$((citing + universe))
printf '\n%-8s %9s %9s %9s %13s\n' tool "median s" "cpu s" "peak MiB" "crtool/gzip"
for tool in gzip crtool; do
  t=$(field_median "$work/$tool.times" 1)
  c=$(awk '{ print $3 + $4 }' "$work/$tool.times" | median)
  m=$(field_median "$work/$tool.times" 2)
  ratio=-
  [ $tool = crtool ] && ratio=$(printf '%.2f' "$(ratio_median "$work/crtool.times" "$work/gzip.times")")
  printf '%-8s %9.2f %9.2f %9d %13s\n' $tool "$t" "$c" $((m / 1024)) "$ratio"
done
t=$(field_median "$work/crtool.times" 1)
bytes=$(cat "$work"/citing/*.gz "$work"/lookup/*.gz | wc -c)
awk -v w="$works" -v t="$t" -v s="$snapshot" -v b="$bytes" 'BEGIN {
  rate = w / t
  printf "%d works (%.0f MiB compressed) in %.1f s: %.0f works/s, %.1f MiB/s compressed\n", w, b / 1048576, t, rate, b / 1048576 / t
  printf "the whole snapshot (%d works read once, as inputs and lookup alike) at that rate: %.1f hours\n", s, s / rate / 3600
}'
echo "$checks; runs (s, KiB, user s, system s): crtool $(tr '\n' ' ' < "$work/crtool.times")| gzip $(tr '\n' ' ' < "$work/gzip.times")"
exit $status
