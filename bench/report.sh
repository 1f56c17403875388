#!/usr/bin/env bash
# Benchmarks crtool report against the three commands whose results it
# shows, on the analysis bench's tables (bench/analysis.sh makes them the same
# way when they are missing): each run times rpys, rpys --by-citing-year,
# indicators and report side by side on the same table. Target: report <=
# 1.10 x (rpys + rpys --by-citing-year + indicators), median of the per-run
# ratios, and report's peak RSS <= 128 MiB. Result check: the page's two data
# links decode to exactly what the two rpys runs printed.
#
# usage: bench/report.sh BUILD_DIR
#   BENCH_REPORT_CASES  analysis1m (default) and/or analysis10m
#   BENCH_RUNS          runs per case and command (default 3; analysis10m runs once)
#   BENCH_WORK          scratch folder (default BUILD_DIR/bench)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cases=${BENCH_REPORT_CASES:-analysis1m}
require "$crtool" "$gen" /usr/bin/time
commands="rpys bycitingyear indicators report"

# The base64 of a data link in the page, decoded.
data_link() { grep -o "download=\"$2\" href=\"data:text/csv;charset=utf-8;base64,[^\"]*\"" "$1" | sed 's/.*base64,//; s/"$//' | base64 -d; }

mkdir -p "$work"
report=$work/report_report.txt
: > "$report"
checks=$work/report_checks.txt
: > "$checks"
status=0
for c in $cases; do
  input=$work/$c.dbf
  analysis_table "$input" "$c"
  dir=$work/$c-report
  rm -rf "$dir"
  for cmd in $commands; do mkdir -p "$dir/$cmd"; : > "$dir/$cmd.times"; done
  case_runs=$runs
  [ "$c" = analysis10m ] && case_runs=1
  for ((i = 1; i <= case_runs; i++)); do
    echo "bench: $c report run $i/$case_runs" >&2
    timed "$dir/rpys" "$dir/rpys" sh -c "'$crtool' rpys '$input' > result.csv 2> '$dir/rpys.err'"
    timed "$dir/bycitingyear" "$dir/bycitingyear" sh -c "'$crtool' rpys --by-citing-year '$input' > result.csv 2> '$dir/bycitingyear.err'"
    timed "$dir/indicators" "$dir/indicators" sh -c "'$crtool' indicators '$input' > result.csv 2> '$dir/indicators.err'"
    timed "$dir/report" "$dir/report" sh -c "'$crtool' report --force -o report.html '$input' 2> '$dir/report.err'"
  done

  if cmp -s <(data_link "$dir/report/report.html" rpys.csv) "$dir/rpys/result.csv" &&
     cmp -s <(data_link "$dir/report/report.html" rpys-by-citing-year.csv) "$dir/bycitingyear/result.csv"; then
    check="data links = rpys, rpys --by-citing-year"
  else
    check="data links DIFFER from rpys"; status=1
  fi
  # report / (rpys + by citing year + indicators), run by run
  ratio=$(ratio_median "$dir/report.times" "$dir/rpys.times" "$dir/bycitingyear.times" "$dir/indicators.times")
  peak=$(cut -d' ' -f2 "$dir/report.times" | sort -n | tail -1)
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || { check="$check; RATIO ABOVE 1.10"; status=1; }
  [ "$peak" -le $((128 * 1024)) ] || { check="$check; PEAK RSS ABOVE 128 MiB"; status=1; }
  printf '%s results: %s\n' "$c" "$check" >> "$checks"
  for cmd in $commands; do
    t=$(field_median "$dir/$cmd.times" 1)
    m=$(field_median "$dir/$cmd.times" 2)
    r="-"
    [ "$cmd" = report ] && r=$(printf '%.2f' "$ratio")
    printf '%s %s %s %s %s\n' "$c" "$cmd" "$t" "$((m / 1024))" "$r" >> "$report"
  done
done

echo
printf '%-12s %-13s %9s %9s %14s\n' case command "median s" "peak MiB" "report/sum"
awk '{ printf "%-12s %-13s %9.2f %9d %14s\n", $1, $2, $3, $4, $5 }' "$report"
echo "(report / (rpys + rpys --by-citing-year + indicators), median of the per-run ratios, target <= 1.10; peak <= 128 MiB)"
cat "$checks"
exit $status
