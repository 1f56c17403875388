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
export LC_ALL=C

build=$(cd "${1:?usage: bench/report.sh BUILD_DIR}" && pwd)
crtool=$build/crtool gen=$build/tools/gen_cr
work=${BENCH_WORK:-$build/bench}
runs=${BENCH_RUNS:-3}
cases=${BENCH_REPORT_CASES:-analysis1m}
for f in "$crtool" "$gen" /usr/bin/time; do
  [ -x "$f" ] || { echo "bench: $f is missing (run make build / scripts/setup.sh)" >&2; exit 1; }
done

# case -> records, first year, number of years, seed (as in bench/analysis.sh)
declare -A spec=(
  [analysis1m]="1000000 1900 125 21"
  [analysis10m]="10000000 1900 125 22"
)
commands="rpys bycitingyear indicators report"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_timed NAME DIR CMD... : runs CMD in DIR, appends "seconds kib" to DIR/../NAME.times
run_timed() {
  local name=$1 dir=$2; shift 2
  sync
  ( cd "$dir" && /usr/bin/time -f '%e %M' -o "$dir/../$name.last" "$@" ) || {
    echo "bench: $name failed in $dir (see $dir/../$name.err)" >&2; exit 1; }
  cat "$dir/../$name.last" >> "$dir/../$name.times"
}

# The base64 of a data link in the page, decoded.
data_link() { grep -o "download=\"$2\" href=\"data:text/csv;charset=utf-8;base64,[^\"]*\"" "$1" | sed 's/.*base64,//; s/"$//' | base64 -d; }

mkdir -p "$work"
report=$work/report_report.txt
: > "$report"
checks=$work/report_checks.txt
: > "$checks"
status=0
for c in $cases; do
  read -r records first years seed <<< "${spec[$c]}"
  input=$work/$c.dbf
  if [ ! -f "$input" ]; then
    echo "bench: generating $c ($records references, $years years, citing years over 40)" >&2
    span=()  # a generator without --citing-span spreads PY over 10 years
    "$gen" --help 2>&1 | grep -q -- --citing-span && span=(--citing-span 40)
    "$gen" --records "$records" --distinct "$records" --zipf 0.9 --width 254 \
      --first-year "$first" --years "$years" --seed "$seed" --extra-fields "${span[@]}" --out "$input"
  fi
  dir=$work/$c-report
  rm -rf "$dir"
  for cmd in $commands; do mkdir -p "$dir/$cmd"; : > "$dir/$cmd.times"; done
  case_runs=$runs
  [ "$c" = analysis10m ] && case_runs=1
  for ((i = 1; i <= case_runs; i++)); do
    echo "bench: $c report run $i/$case_runs" >&2
    run_timed rpys "$dir/rpys" sh -c "'$crtool' rpys '$input' > result.csv 2> '$dir/rpys.err'"
    run_timed bycitingyear "$dir/bycitingyear" sh -c "'$crtool' rpys --by-citing-year '$input' > result.csv 2> '$dir/bycitingyear.err'"
    run_timed indicators "$dir/indicators" sh -c "'$crtool' indicators '$input' > result.csv 2> '$dir/indicators.err'"
    run_timed report "$dir/report" sh -c "'$crtool' report --force -o report.html '$input' 2> '$dir/report.err'"
  done

  if cmp -s <(data_link "$dir/report/report.html" rpys.csv) "$dir/rpys/result.csv" &&
     cmp -s <(data_link "$dir/report/report.html" rpys-by-citing-year.csv) "$dir/bycitingyear/result.csv"; then
    check="data links = rpys, rpys --by-citing-year"
  else
    check="data links DIFFER from rpys"; status=1
  fi
  # report / (rpys + by citing year + indicators), run by run
  ratio=$(paste -d' ' "$dir/rpys.times" "$dir/bycitingyear.times" "$dir/indicators.times" "$dir/report.times" |
    awk '{ print $7 / ($1 + $3 + $5) }' | median)
  peak=$(cut -d' ' -f2 "$dir/report.times" | sort -n | tail -1)
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || { check="$check; RATIO ABOVE 1.10"; status=1; }
  [ "$peak" -le $((128 * 1024)) ] || { check="$check; PEAK RSS ABOVE 128 MiB"; status=1; }
  printf '%s results: %s\n' "$c" "$check" >> "$checks"
  for cmd in $commands; do
    t=$(cut -d' ' -f1 "$dir/$cmd.times" | median)
    m=$(cut -d' ' -f2 "$dir/$cmd.times" | median)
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
