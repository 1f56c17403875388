# Shell helpers shared by the benchmark peers: read a DBF header with od and
# cut the records into newline-ended lines with coreutils.
#   dbf_layout FILE   sets DBF_HEADER, DBF_RECLEN, DBF_COUNT and, per field NAME,
#                     DBF_OFF[NAME] (1-based column in a record line) and DBF_LEN[NAME]
#   dbf_lines FILE    writes the records, one line each (deletion flag first)
# Assumes records hold no newline byte, which is true of cited-reference texts.
declare -gA DBF_OFF DBF_LEN
dbf_layout() {
  local file=$1
  DBF_HEADER=$(od -An -tu2 -j8 -N2 "$file" | tr -d ' ')
  DBF_RECLEN=$(od -An -tu2 -j10 -N2 "$file" | tr -d ' ')
  local size
  size=$(stat -L -c %s "$file")  # the table itself, also through a symbolic link
  DBF_COUNT=$(( (size - DBF_HEADER) / DBF_RECLEN ))
  DBF_OFF=() DBF_LEN=()
  local name off len
  while read -r name off len; do
    DBF_OFF[$name]=$off
    DBF_LEN[$name]=$len
  done < <(od -An -v -tu1 -N "$DBF_HEADER" "$file" | LC_ALL=C awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      off = 2   # column 1 of a line is the deletion flag
      for (d = 32; d + 32 <= n && b[d] != 13; d += 32) {
        name = ""
        for (i = 0; i < 11 && b[d + i] != 0; i++) name = name sprintf("%c", b[d + i])
        type = sprintf("%c", b[d + 11])
        len = b[d + 16] + (type == "C" ? 256 * b[d + 17] : 0)
        print toupper(name), off, len
        off += len
      }
    }')
}
dbf_lines() {
  local file=$1
  tail -c +"$((DBF_HEADER + 1))" "$file" | head -c "$((DBF_COUNT * DBF_RECLEN))" | fold -b -w "$DBF_RECLEN"
}
