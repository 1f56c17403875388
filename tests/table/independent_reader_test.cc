// An independent DBF reader (Debian's python3-dbfread) reads a table this
// engine created, appended to, rewrote and reopened, and must see exactly
// the values written.
#include <cstdio>
#include <memory>

#include "table/dbf_format.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// Writes a table with this engine and reads it back through the Python dbfread package, so that a
// mistake shared by the engine's own reader and writer cannot hide. The table is created, filled,
// closed, reopened, changed and closed again before a short script prints its header, fields and
// records. That output is compared as one text, so layout and values are checked together. Without
// the package the test is skipped.
constexpr const char* kPython = "/usr/bin/python3";

// Reads until the end of the output before pclose, which waits for the command. The status is
// pclose's wait status, where 0 means a normal exit with success, or -1 if the pipe could not be
// opened.
std::string runCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

class IndependentReaderTest : public TableTest {};

TEST_F(IndependentReaderTest, SeesExactlyTheValuesWeWrote) {
  int status = 0;
  runCommand(std::string(kPython) + " -c 'import dbfread' 2>/dev/null", status);
  if (status != 0) GTEST_SKIP() << "python3-dbfread is not installed (scripts/setup.sh installs it)";

  // BIG is longer than the 255 a single length byte can hold, so it tests the two-byte length
  // form.
  ASSERT_TRUE(DBCREATE(Value::character("check"),
                       {row("CR", "C", 20), row("N_CR", "N", 6), row("PERC", "N", 7, 2), row("OK", "L", 1),
                        row("DAY", "D", 8), row("BIG", "C", 300)},
                       Value(), Value::logical(false)));
  struct Row {
    const char* cr;
    int n;
    double perc;
    bool ok;
    int year;
  };
  const Row rows[] = {
      {"SMITH J 1980", 3, 33.335, true, 1980}, {"doe, a. 1995", 1234, -1.5, false, 1995}, {"", 0, 0.0, true, 2026}};
  for (const Row& r : rows) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("CR", Value::character(r.cr));
    FIELDPUT("N_CR", Value::integer(r.n));
    FIELDPUT("PERC", Value::floating(r.perc, 10, 3));
    FIELDPUT("OK", Value::logical(r.ok));
    FIELDPUT("DAY", Value::date(julianDay(r.year, 12, 13)));
    // This is 301 characters for a field of 300: the z is cut off and the stored text ends in xy.
    FIELDPUT("BIG", Value::character(std::string(299, 'x') + "yz"));
  }
  DBCLOSEAREA();
  // Reopen, rewrite a record and append one more: the header is rewritten.
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("check")));
  DBGOTO(Value::integer(2));
  FIELDPUT("N_CR", Value::integer(-7));
  // Only CR is filled in this record; its other fields stay blank, and dbfread shows the blank
  // number, logical and date fields as None.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT("CR", Value::character("LAST"));
  DBCLOSEAREA();
  ASSERT_TRUE(errors.empty());

  // Python strings use single quotes here because the shell command wraps the script in double
  // quotes.
  const std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('check.dbf', char_decode_errors='strict')\n"
      "print(t.header.numrecords, t.header.headerlen, t.header.recordlen)\n"
      "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
      "for r in t: print(repr([r['CR'], r['N_CR'], r['PERC'], r['OK'], str(r['DAY']), len(r['BIG']), "
      "r['BIG'][-2:]]))\n";
  // Error output is merged in, so a Python traceback shows up in the failure message.
  std::string out = runCommand(std::string(kPython) + " -c \"" + script + "\" 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  // The header is 32 + 6 * 32 + 2 = 226 bytes, and a record is the deletion flag plus the fields,
  // 1 + 20 + 6 + 7 + 1 + 8 + 300 = 343. The first PERC was written as 33.335 and comes back
  // rounded to 33.34.
  EXPECT_EQ(out,
            "4 226 343\n"
            "CR C 20 0\n"
            "N_CR N 6 0\n"
            "PERC N 7 2\n"
            "OK L 1 0\n"
            "DAY D 8 0\n"
            "BIG C 300 0\n"
            "['SMITH J 1980', 3, 33.34, True, '1980-12-13', 300, 'xy']\n"
            "['doe, a. 1995', -7, -1.5, False, '1995-12-13', 300, 'xy']\n"
            "['', 0, 0.0, True, '2026-12-13', 300, 'xy']\n"
            "['LAST', None, None, None, 'None', 0, '']\n");
}

}  // namespace
}  // namespace rankfreq::table::testing
