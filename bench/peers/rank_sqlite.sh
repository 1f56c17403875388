#!/usr/bin/env bash
# Peer (b): the ranking done in SQL with sqlite3 (records cut into lines by coreutils).
# usage: rank_sqlite.sh CR.DBF FIRST_YEAR LAST_YEAR > result.txt   (same output as rank_awk.sh)
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/dbf_layout.sh"
dbf_layout "$1"
co=${DBF_OFF[CR]} cw=${DBF_LEN[CR]} yo=${DBF_OFF[RPY]} yw=${DBF_LEN[RPY]}
[[ "$2" =~ ^-?[0-9]+$ && "$3" =~ ^-?[0-9]+$ ]] || { echo "years must be integers" >&2; exit 2; }
dbf_lines "$1" | sqlite3 -batch ':memory:' \
  "CREATE TABLE raw(rec TEXT);" \
  ".mode ascii" ".separator \"\\037\" \"\\n\"" ".import /dev/stdin raw" \
  ".mode list" ".separator \"\\t\" \"\\n\"" "
WITH f AS (
  SELECT rowid AS id, upper(rtrim(substr(rec, $co, $cw), ' ')) AS k,
         CAST(substr(rec, $yo, $yw) AS INTEGER) AS y
  FROM raw),
groups AS (
  SELECT k, count(*) AS n, min(id) AS first FROM f WHERE y BETWEEN $2 AND $3 GROUP BY k),
rows AS (
  SELECT g.k, g.n, f.y, sum(g.n) OVER () AS total, sum(g.n) OVER (PARTITION BY f.y) AS peryear
  FROM groups g JOIN f ON f.id = g.first),
shares AS (
  SELECT k, n, y, (n * 20000 + peryear) / (2 * peryear) AS py, (n * 20000 + total) / (2 * total) AS pa
  FROM rows)
SELECT rtrim(substr(lower(k), 1, 160), ' '), n, printf('%d.%02d', py / 100, py % 100), y,
       printf('%d.%02d', pa / 100, pa % 100)
FROM shares ORDER BY n DESC, k;"
