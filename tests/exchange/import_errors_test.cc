// Faults stop the import with one line and an exit code, and leave nothing
// behind: an existing table stays as it was, no temporary file remains.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "import_fixture.h"

namespace rankfreq::exchange::testing {
namespace {

// Each BadCase is one import that must fail, and a single parameterised test plays the whole
// table: it writes the case's files, plants a table that is already there, runs the tool and
// compares standard error, exit code, table bytes and directory listing. The listing is taken
// after the planting and before the run, so the difference is the tool's doing alone. Two more
// tests on the same fixture cover a write that fails halfway and a replacement that succeeds.
struct BadCase {
  std::string name;
  std::vector<InputFile> files;
  std::vector<std::string> args;  // after "import"
  std::string message;            // the whole standard error
  // In the cases below 1 goes with faults met while reading or writing, 2 with a refused option
  // value or an output that exists already.
  int exitCode = 1;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// One byte more than the 254 that import_formats_test.cc still sees stored whole. It has to be
// defined before kBadCases, which copies it during its own initialisation, and objects in one
// source file are initialised in order of definition.
const std::string kLongId(255, 'i');
// Not a DBF file on purpose. At 36 bytes it is too short for a field descriptor at offset 32, so
// dbfFields() returns nothing for it and the tests compare the raw bytes.
const std::string kOldTable = "an existing table, not to be touched";

const BadCase kBadCases[] = {
    {"EmptyFile", {{"e.txt", ""}}, {"--force", "e.txt"}, "crtool: e.txt: not a recognised export\n"},
    {"OnlyBlankLines",
     {{"e.txt", "  \n\n   "}},
     {"--force", "e.txt"},
     "crtool: e.txt: not a recognised export\n"},
    {"UnknownFirstLine",
     {{"x.txt", "\n  \nhello world\n"}},
     {"--force", "x.txt"},
     "crtool: x.txt:3: not a recognised export\n"},
    {"PlainTextInUtf16",
     {{"x.txt", std::string("\xFF\xFEP\0T\0 \0J\0\n\0", 12)}},
     {"--force", "x.txt"},
     "crtool: x.txt:1: not a recognised export\n"},
    {"RecordStartsInsideRecord",
     {{"a.txt", "FN x\n\nPT J\nCR A, 1990\nPT J\nER\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:3: a record cut short\n"},
    {"FileEndsInsideRecord",
     {{"a.txt", "FN x\nPT J\nCR A, 1990\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:2: a record cut short\n"},
    {"EndMarkInsideRecord",
     {{"a.txt", "PT J\nCR A\nEF\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:1: a record cut short\n"},
    {"TagBetweenRecords",
     {{"a.txt", "PT J\nER\nAU X\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:3: a field outside a record\n"},
    {"ContinuationBetweenRecords",
     {{"a.txt", "PT J\nER\n   more\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:3: a field outside a record\n"},
    {"EndMarkWithoutLineEndJoinsNextFile",
     {{"a.txt", "PT J\nER\nEFFN x\nPT J\nER\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:3: a field outside a record\n"},
    {"TwoSpacesInsideRecord",
     {{"a.txt", "PT J\n  two\nER\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:2: a line that is neither a tag nor a continuation line\n"},
    {"LongTagInsideRecord",
     {{"a.txt", "PT J\nCRX A\nER\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:2: a line that is neither a tag nor a continuation line\n"},
    {"TabDelimitedWithoutCr",
     {{"t.txt", "\nPT\tAU\tcr\nJ\tX\tA\n"}},
     {"--force", "t.txt"},
     "crtool: t.txt:2: no CR column\n"},
    {"CsvWithoutReferences",
     {{"s.csv", "Authors,Title,EID\nA,B,C\n"}},
     {"--force", "s.csv"},
     "crtool: s.csv:1: no References column\n"},
    {"CsvQuoteLeftOpen",
     {{"s.csv", "Authors,References,EID\nA,\"(1990) x\n\nmore\n"}},
     {"--force", "s.csv"},
     "crtool: s.csv:2: a quote left open\n"},
    {"PlainTextIdentifierTooLong",
     {{"a.txt", "PT J\nCR A\nUT " + kLongId + "\nER\n"}},
     {"--force", "a.txt"},
     "crtool: a.txt:3: an identifier too long\n"},
    {"CsvIdentifierTooLongOnTheLineOfItsCell",
     {{"s.csv", "References,EID\n\"a\nb\"," + kLongId + "\n"}},
     {"--force", "s.csv"},
     "crtool: s.csv:3: an identifier too long\n"},
    {"FaultInSecondFile",
     {{"a.txt", "PT J\nCR A, 1990\nER\n"}, {"b.txt", "PT J\n"}},
     {"--force", "a.txt", "b.txt"},
     "crtool: b.txt:1: a record cut short\n"},
    {"MissingInput", {}, {"--force", "missing.txt"}, "crtool: missing.txt: No such file or directory\n"},
    {"MissingLookup",
     {{"a.txt", "PT J\nER\n"}},
     {"--force", "--lookup", "missing", "a.txt"},
     "crtool: missing: No such file or directory\n"},
    {"LookupOfAWebOfScienceExport",
     {{"a.txt", "PT J\nER\n"}},
     {"--force", "a.txt", "--lookup", "a.txt"},
     "crtool: a.txt:1: not a recognised export\n"},
    // In byte order .h.json would come first and a.txt next: both are passed
    // over, by their names, so x.json is the first file read.
    {"LookupFolderFileOfAnotherKind",
     {{"a.txt", "PT J\nER\n"}, {"sub/.h.json", "junk"}, {"sub/a.txt", "junk"}, {"sub/x.json", "\nPT J\nER\n"}},
     {"--force", "--lookup", "sub", "a.txt"},
     "crtool: sub/x.json:2: not a recognised export\n"},
    // Nothing is written when the import fails, the unresolved list neither.
    {"FaultWithUnresolvedList",
     {{"b.txt", "PT J\n"}},
     {"--force", "--unresolved", "u.txt", "b.txt"},
     "crtool: b.txt:1: a record cut short\n"},
    {"ExistingUnresolvedListWithoutForce",
     {{"a.txt", "PT J\nER\n"}},
     {"-o", "new.dbf", "--unresolved", "a.txt", "a.txt"},
     "crtool: a.txt: exists already (--force replaces it)\n",
     2},
    {"EmptyLookupName",
     {{"a.txt", "PT J\nER\n"}},
     {"--force", "--lookup", "", "a.txt"},
     "crtool: --lookup takes a name, not an empty one (see crtool --help)\n",
     2},
    {"DirectoryAsInput", {{"sub/a.txt", "PT J\nER\n"}}, {"--force", "sub"}, "crtool: sub: Is a directory\n"},
    {"OutputInMissingDirectory",
     {{"a.txt", "PT J\nER\n"}},
     {"-o", "nowhere/cr.dbf", "a.txt"},
     "crtool: nowhere/cr.dbf: No such file or directory\n"},
    // The existing output is checked before any input is read.
    {"ExistingOutputWithoutForce", {}, {"missing.txt"}, "crtool: cr.dbf: exists already (--force replaces it)\n", 2},
    {"BadWidth",
     {{"a.txt", "PT J\nER\n"}},
     {"--force", "--width", "257", "a.txt"},
     "crtool: --width takes a number from 1 to 256, not '257' (see crtool --help)\n",
     2},
};

class ImportErrors : public ImportFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ImportErrors, OneLineAndNothingWritten) {
  const BadCase& c = GetParam();
  // Made for every case and before write(), which puts names such as sub/x.json below it.
  std::filesystem::create_directory(file("sub"));
  write(c.files);
  // Cases that name another output with -o get this table too; for them it shows that cr.dbf is
  // left alone, while the listing shows that the new name never appeared.
  testsupport::writeFile(file("cr.dbf"), kOldTable);
  // Names of the top level only, so a leftover temporary file, new.dbf or u.txt would show up as
  // an extra entry; the contents of sub are not compared.
  const std::set<std::string> before = directoryEntries();
  std::vector<std::string> args = {"import"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ImportResult result = run(args);
  EXPECT_EQ(result.errorOutput, c.message);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.table, kOldTable);
  EXPECT_EQ(directoryEntries(), before);
}

// GoogleTest needs test names that are unique and made of letters, digits or underscores, so a new
// case must have such a name.
INSTANTIATE_TEST_SUITE_P(Crtool, ImportErrors, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return info.param.name; });

// A table that cannot be written whole (here: the file size limit stops
// it) fails with the system's reason and leaves the old table.
TEST_F(ImportFixture, WriteFailureKeepsTheOldTable) {
  // One record with 201 references, the longest 200 bytes. Rows have a fixed width, so the CR
  // column alone takes 201 * 200 = 40200 bytes, well past the limit of 16384 set below.
  std::string exportText = "PT J\nCR " + std::string(200, 'w') + "\n";
  for (int i = 0; i < 200; ++i) exportText += "   x\n";
  write({{"a.txt", exportText + "ER\n"}});
  testsupport::writeFile(file("cr.dbf"), kOldTable);
  const std::set<std::string> before = directoryEntries();
  ::signal(SIGXFSZ, SIG_IGN);
  // The tool runs inside the test process, so the limit hits the test as well. The old value is
  // put back straight after the run, before any check. SIGXFSZ is ignored because its default
  // action would end the process instead of letting the write fail.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit goes down; the hard one stays, so that an unprivileged process may raise
  // the soft limit again.
  small.rlim_cur = 16384;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const ImportResult result = run({"import", "--force", "a.txt"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(result.errorOutput, "crtool: cr.dbf: No space left on device\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.table, kOldTable);
  EXPECT_EQ(directoryEntries(), before);
}

// A table replaced with --force is the new one, with the usual permissions.
TEST_F(ImportFixture, ForceReplacesTheTableWhole) {
  write({{"a.txt", "PT J\nCR A, 1990\nER\n"}});
  testsupport::writeFile(file("cr.dbf"), kOldTable);
  // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
  // The previous mask returns before the first ASSERT, which could leave the function early.
  const mode_t mask = ::umask(022);
  const ImportResult result = run({"import", "a.txt", "--force"});
  ::umask(mask);
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.rows, (std::vector<Row>{{"A, 1990", "1990", "", ""}}));
  struct stat st {};
  ASSERT_EQ(::stat(file("cr.dbf").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"a.txt", "cr.dbf"}));
}

}  // namespace
}  // namespace rankfreq::exchange::testing
