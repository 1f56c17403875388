#!/usr/bin/env bash
# Benchmarks `crtool merge` against `crtool import` of the same records: a Web
# of Science plain-text export of 1,000,000 cited references (25,000 citing
# records of 40), one in ten spelled as a variant of its reference (DOI
# dropped, an initial added, or one digit of the page changed), is imported
# into cr.dbf, and that table is merged (with the clusters file written).
# Each tool runs as a whole process, RUNS times, interleaved. Prints median
# wall time, peak resident memory and the median of the per-run ratios
# merge / import, and the merge's own report. Fails when the merge's peak
# resident memory passes 256 MiB. With scale10m in BENCH_CASES a second case
# of 10,000,000 references runs once.
#
# usage: bench/merge.sh BUILD_DIR
#   BENCH_RUNS   runs per tool (default 3)
#   BENCH_WORK   scratch folder (default BUILD_DIR/bench)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
work=$work/merge
limit_kib=$((256 * 1024))
require "$crtool" "$gen" /usr/bin/time /usr/bin/mawk
mkdir -p "$work"

# case -> citing records, distinct references, seed
declare -A spec=([merge1m]="25000 500000 31" [merge10m]="250000 5000000 32")
cases="merge1m"
case " ${BENCH_CASES:-} " in *" scale10m "*) cases="merge1m merge10m" ;; esac

status=0
report=""
for c in $cases; do
  read -r citing distinct seed <<< "${spec[$c]}"
  export_file=$work/$c.txt
  if [ ! -f "$export_file" ]; then
    echo "bench: generating $export_file" >&2
    # One reference line in ten becomes a variant, the same ones every time.
    "$gen" --wos-export --citing "$citing" --refs-per-record 40 --distinct "$distinct" --zipf 0.9 \
        --first-year 1900 --years 125 --seed "$seed" --out /dev/stdout |
      mawk 'BEGIN { srand(7) }
        /^[A-Z][A-Z0-9] / { tag = substr($0, 1, 2) }
        tag == "CR" && rand() < 0.1 {
          k = int(rand() * 3)
          if (k == 0) sub(/, DOI [^,]*$/, "")
          else if (k == 1) { i = index($0, ","); if (i > 0) $0 = substr($0, 1, i - 1) "X" substr($0, i) }
          else if (match($0, /, P[0-9]+/)) {
            d = substr($0, RSTART + RLENGTH - 1, 1)
            $0 = substr($0, 1, RSTART + RLENGTH - 2) (d == "9" ? "8" : d + 1) substr($0, RSTART + RLENGTH)
          }
        }
        { print }' > "$export_file.part"
    mv "$export_file.part" "$export_file"
  fi
  case_runs=$runs
  [ "$c" = merge10m ] && case_runs=1
  : > "$work/import.times"; : > "$work/merge.times"
  for ((i = 1; i <= case_runs; i++)); do
    echo "bench: $c run $i/$case_runs" >&2
    rm -f "$work/cr.dbf" "$work/merged.dbf" "$work/clusters.csv"
    timed "$work/import" . sh -c "'$crtool' import -o '$work/cr.dbf' '$export_file' 2> '$work/import.err'"
    timed "$work/merge" . sh -c "'$crtool' merge -o '$work/merged.dbf' --clusters '$work/clusters.csv' '$work/cr.dbf' 2> '$work/merge.err'"
  done
  for tool in import merge; do
    t=$(field_median "$work/$tool.times" 1)
    m=$(field_median "$work/$tool.times" 2)
    ratio=-
    [ "$tool" = merge ] && ratio=$(printf '%.2f' "$(ratio_median "$work/merge.times" "$work/import.times")")
    report+=$(printf '%-8s %-7s %9.2f %9d %13s' "$c" "$tool" "$t" "$((m / 1024))" "$ratio")$'\n'
  done
  peak=$(cut -d' ' -f2 "$work/merge.times" | sort -g | tail -1)
  if [ "$peak" -gt "$limit_kib" ]; then
    report+="$c: merge peak memory $((peak / 1024)) MiB passes 256 MiB"$'\n'
    status=1
  fi
  report+="$c merge report: $(tr -s ' ' < "$work/merge.err" | tr '\n' ';')"$'\n'
  report+="$c runs (s, KiB): import $(tr '\n' ' ' < "$work/import.times")| merge $(tr '\n' ' ' < "$work/merge.times")"$'\n'
done

echo
printf '%-8s %-7s %9s %9s %13s\n' case tool "median s" "peak MiB" "merge/import"
printf '%s' "$report"
exit $status
