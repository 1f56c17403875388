#!/usr/bin/env bash
# Peer of `crtool import`: the same reading of Web of Science plain-text
# exports done in awk (mawk by default, AWK=... for another).
# usage: import_awk.sh FILE... > rows.txt
# Writes one line per reference of the first record of each identifier:
#   reference TAB its year TAB identifier TAB citing year   (blank years empty)
set -euo pipefail
export LC_ALL=C
exec "${AWK:-mawk}" '
  function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
  function year4(s) { s = trim(s); return s ~ /^[0-9][0-9][0-9][0-9]$/ ? s + 0 : "" }
  function add(v,   parts) {
    gsub(/[\r\t]/, " ", v)
    v = trim(v)
    if (v == "") return
    ref[++n] = v
    split(v, parts, ",")
    yr[n] = year4(parts[2])
  }
  { sub(/\r$/, ""); sub(/^\357\273\277/, "") }
  /^PT( |$)/ { inrec = 1; n = 0; ut = py = field = ""; haveut = havepy = 0; next }
  !inrec { next }
  /^ER( |$)/ {
    inrec = 0
    if (ut != "") { if (ut in seen) next; seen[ut] = 1 }
    for (i = 1; i <= n; i++) print ref[i] "\t" yr[i] "\t" ut "\t" py
    next
  }
  /^[A-Z0-9][A-Z0-9]( |$)/ {
    field = substr($0, 1, 2)
    if (field == "CR") add(substr($0, 4))
    else if (field == "UT" && !haveut) { ut = trim(substr($0, 4)); haveut = 1 }
    else if (field == "PY" && !havepy) { py = year4(substr($0, 4)); havepy = 1 }
    next
  }
  /^   / { if (field == "CR") add(substr($0, 4)) }
' "$@"
