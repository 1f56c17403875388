# What the bench scripts share: the folders and programs, tools checked
# before a run, timed runs, medians and per-run ratios, rankfreq driven
# through its stream driver, and the generated tables. Sourced by each script
# first, with the script's arguments: the first is the build folder
# (`usage`, when set, names the script's arguments in the usage line).
#
# A timed run appends one line to NAME.times: the fields of `time_format`
# (wall seconds and peak KiB, then whatever a script adds), so field 1 is
# always the wall time and field 2 the peak resident memory.

export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/$(basename "$0") ${usage:-BUILD_DIR}}" && pwd)
bin=$build/rankfreq
crtool=$build/crtool
gen=$build/tools/gen_cr
work=${BENCH_WORK:-$build/bench}
runs=${BENCH_RUNS:-3}
time_format='%e %M'

# require FILE... : every FILE is an executable, or the bench ends here.
require() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "bench: $f is missing (run make build / scripts/setup.sh)" >&2; exit 1; }
  done
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# field_median FILE FIELD : the median of one field of a .times file.
field_median() { cut -d' ' -f"$2" "$1" | median; }

# ratio_median NUM.times DEN.times... : the median, over the runs, of the wall
# time of NUM over the sum of the wall times of the DENs in the same run.
ratio_median() {
  awk '{ w[FILENAME == ARGV[1] ? 0 : 1, FNR] += $1 }
       END { for (r = 1; (0 SUBSEP r) in w; r++) print w[0, r] / w[1, r] }' "$@" | median
}

# timed OUT DIR CMD... : runs CMD in DIR once the previous run's writes have
# reached the disk (so no tool pays for another's write-back), and appends
# its `time_format` line to OUT.times.
timed() {
  local out=$1 dir=$2; shift 2
  sync
  ( cd "$dir" && /usr/bin/time -f "$time_format" -o "$out.last" "$@" ) || {
    echo "bench: $(basename "$out") failed in $dir (see $out.err)" >&2
    [ -s "$out.err" ] && tail -n 5 "$out.err" >&2
    exit 1; }
  cat "$out.last" >> "$out.times"
}

# timed_rankfreq DIR KEYS : rankfreq in DIR/rankfreq typed at through the
# stream driver (KEYS, then any key for the final wait), its line appended to
# DIR/rankfreq.times. Standard input stays open until the program ends,
# because the end of input counts as closing the console, which cancels a
# computation still running; only rankfreq itself is timed.
timed_rankfreq() {
  local dir=$1 keys=$2 fifo=$1/keys.fifo status=0
  rm -f "$fifo" && mkfifo "$fifo"
  { printf '%sx' "$keys"; exec sleep 86400; } > "$fifo" 2> /dev/null < /dev/null &
  local feeder=$!
  sync
  ( cd "$dir/rankfreq" && /usr/bin/time -f "$time_format" -o "$dir/rankfreq.last" "$bin" \
      < "$fifo" > "$dir/rankfreq.out" 2> "$dir/rankfreq.err" ) || status=$?
  kill "$feeder" 2> /dev/null; wait "$feeder" 2> /dev/null || true
  rm -f "$fifo"
  if [ $status -ne 0 ] || ! grep -q 'rankfreq.dbf' "$dir/rankfreq.out"; then
    echo "bench: rankfreq failed or did not finish in $dir/rankfreq (see $dir/rankfreq.err)" >&2; exit 1
  fi
  cat "$dir/rankfreq.last" >> "$dir/rankfreq.times"
}

# generated_table FILE NOTE RECORDS FIRST YEARS SEED [GEN OPTION...] : a
# table of cited references as every bench makes them (Zipf 0.9 over as many
# references as records, CR 254 wide), generated once and kept in FILE; NOTE
# ends the line that says so.
generated_table() {
  local file=$1 note=$2 records=$3 first=$4 years=$5 seed=$6; shift 6
  [ -f "$file" ] && return 0
  echo "bench: generating $(basename "$file" .dbf) ($records references, $years years$note)" >&2
  "$gen" --records "$records" --distinct "$records" --zipf 0.9 --width 254 \
    --first-year "$first" --years "$years" --seed "$seed" "$@" --out "$file"
}

# The analysis benches' tables (bench/analysis.sh, bench/report.sh): records,
# first year, number of years, seed; with UT and a citing year PY spread over
# the 40 years from the reference's year.
declare -A analysis_shape=(
  [analysis1m]="1000000 1900 125 21"
  [analysis10m]="10000000 1900 125 22"
)

# analysis_table FILE CASE : the analysis table of CASE, generated once.
analysis_table() {
  [ -n "${analysis_shape[$2]:-}" ] || { echo "bench: no analysis case $2 (${!analysis_shape[*]})" >&2; exit 1; }
  generated_table "$1" ", citing years over 40" ${analysis_shape[$2]} --extra-fields --citing-span 40
}
