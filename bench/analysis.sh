#!/usr/bin/env bash
# Benchmarks crtool rpys and crtool indicators on tables made like the other
# cases' (Zipf 0.9 over as many references as records, CR 254 wide, 125
# years from 1900) plus UT and a citing year PY spread over the 40 years from
# the reference's year. Each run times, side by side on the same table:
#   rpys         against the mawk peer that counts records per year
#                (bench/peers/rpys_mawk.sh); target ratio <= 0.2
#   indicators   against rankfreq, both over the same years (the table's
#                first year to the last citing year); target ratio <= 1.0
# Prints median wall time, median CPU time (user + system, steadier than the
# wall time on a busy machine), peak resident memory and the median per-run
# ratio of wall times.
# Result checks: rpys's NCR per year equals the peer's counts; the
# indicators' N_CR, summed per upper-cased text (rankfreq counts a text once
# whatever its year), equals rankfreq.dbf's N_CR, as sorted lists.
#
# usage: bench/analysis.sh BUILD_DIR
#   BENCH_ANALYSIS_CASES  analysis1m (default) and/or analysis10m
#   BENCH_RUNS            runs per case and tool (default 3; in analysis10m
#                         indicators and rankfreq run once, rpys and mawk
#                         every time, as one run of a few seconds says little)
#   BENCH_WORK            scratch folder (default BUILD_DIR/bench)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cases=${BENCH_ANALYSIS_CASES:-analysis1m}
require "$crtool" "$bin" "$gen" /usr/bin/time /usr/bin/mawk
. "$here/peers/dbf_layout.sh"
# the CPU time beside the wall time: steadier on a busy machine
time_format='%e %M %U %S'

# N_CR per upper-cased text of the indicators' CSV, one number a line, sorted
sums_per_text() {
  awk '
    NR == 1 { next }
    { line = $0
      if (substr(line, 1, 1) == "\"") { match(line, /^"([^"]|"")*",/); cr = substr(line, 2, RLENGTH - 3); rest = substr(line, RLENGTH + 1) }
      else { i = index(line, ","); cr = substr(line, 1, i - 1); rest = substr(line, i + 1) }
      split(rest, f, ","); n[toupper(cr)] += f[2] }
    END { for (k in n) print n[k] }' "$1" | sort -n
}

mkdir -p "$work"
report=$work/analysis_report.txt
: > "$report"
checks=$work/analysis_checks.txt
: > "$checks"
status=0
for c in $cases; do
  read -r records first years seed <<< "${analysis_shape[$c]}"
  last=$((first + years + 40))
  input=$work/$c.dbf
  analysis_table "$input" "$c"
  dir=$work/$c
  rm -rf "$dir"
  tools="rpys mawk indicators rankfreq"
  for tool in $tools; do mkdir -p "$dir/$tool"; : > "$dir/$tool.times"; done
  ln -s "$input" "$dir/rankfreq/cr.dbf"
  case_runs=$runs
  keys=$(printf '%04d%04d' "$first" "$last")
  for ((i = 1; i <= case_runs; i++)); do
    echo "bench: $c run $i/$case_runs" >&2
    timed "$dir/rpys" "$dir/rpys" sh -c "'$crtool' rpys '$input' > result.csv 2> '$dir/rpys.err'"
    timed "$dir/mawk" "$dir/mawk" sh -c "'$here/peers/rpys_mawk.sh' '$input' > result.txt 2> '$dir/mawk.err'"
    [ "$c" = analysis10m ] && [ "$i" -gt 1 ] && continue
    timed "$dir/indicators" "$dir/indicators" sh -c "'$crtool' indicators --from $first --to $last '$input' > result.csv 2> '$dir/indicators.err'"
    timed_rankfreq "$dir" "$keys"
  done

  # rpys: NCR of every year with records equals the peer's count
  awk -F, 'NR > 1 && $2 > 0 { print $1 "," $2 }' "$dir/rpys/result.csv" > "$dir/rpys.counts"
  if cmp -s "$dir/rpys.counts" "$dir/mawk/result.txt"; then rpys_check="NCR = mawk"
  else rpys_check="NCR DIFFERS from mawk"; status=1; fi
  # indicators: N_CR per text equals rankfreq's
  dbf_layout "$dir/rankfreq/rankfreq.dbf"
  dbf_lines "$dir/rankfreq/rankfreq.dbf" | awk -v o="${DBF_OFF[N_CR]}" -v w="${DBF_LEN[N_CR]}" \
    '{ print substr($0, o, w) + 0 }' | sort -n > "$dir/rankfreq.ncr"
  sums_per_text "$dir/indicators/result.csv" > "$dir/indicators.ncr"
  if cmp -s "$dir/indicators.ncr" "$dir/rankfreq.ncr"; then ind_check="N_CR = rankfreq"
  else ind_check="N_CR DIFFERS from rankfreq"; status=1; fi
  printf '%s results: %s; %s\n' "$c" "$rpys_check" "$ind_check" >> "$checks"

  for tool in $tools; do
    t=$(field_median "$dir/$tool.times" 1)
    m=$(field_median "$dir/$tool.times" 2)
    cpu=$(awk '{ print $3 + $4 }' "$dir/$tool.times" | median)
    ratio="-"
    case $tool in
      mawk) ratio=$(ratio_median "$dir/rpys.times" "$dir/mawk.times") ;;
      rankfreq) ratio=$(ratio_median "$dir/indicators.times" "$dir/rankfreq.times") ;;
    esac
    [ "$ratio" = "-" ] || ratio=$(printf '%.2f' "$ratio")
    printf '%s %s %s %s %s %s\n' "$c" "$tool" "$t" "$cpu" "$((m / 1024))" "$ratio" >> "$report"
  done
done

echo
printf '%-12s %-10s %9s %9s %9s %12s\n' case tool "median s" "cpu s" "peak MiB" "crtool/peer"
awk '{ printf "%-12s %-10s %9.2f %9.2f %9d %12s\n", $1, $2, $3, $4, $5, $6 }' "$report"
echo "(rpys / mawk on the mawk line, target <= 0.2; indicators / rankfreq on the rankfreq line, target <= 1.0)"
cat "$checks"
exit $status
