// The seven-reference sample over the years 1980 to 1995, and every
// file the run leaves behind, compared byte for byte.
#include <filesystem>
#include <string>

#include "pipeline_fixture.h"

namespace rankfreq::report::testing {
namespace {

std::string le16(unsigned v) { return testsupport::leBytes(v, 2); }
std::string le32(unsigned v) { return testsupport::leBytes(v, 4); }
std::string zeros(size_t n) { return std::string(n, '\0'); }
std::string padded(std::string s, size_t n) { return s.resize(n, ' '), s; }

// A table header with the given fields (name, type, length, decimals) and
// count; its date bytes are zero (the comparisons skip them).
std::string tableHeader(const std::vector<InputField>& fields, unsigned count) {
  // A stored record opens with a one-byte deletion mark, so the sum starts at 1. For the five
  // result fields it is 1 + 160 + 6 + 7 + 5 + 7 = 186.
  unsigned recordLength = 1;
  for (const InputField& f : fields) recordLength += static_cast<unsigned>(f.length);
  std::string h = std::string("\x03", 1) + zeros(3) + le32(count) +
                  le16(32 + 32 * static_cast<unsigned>(fields.size()) + 2) + le16(recordLength) + zeros(20);
  for (const InputField& f : fields) {
    std::string name = f.name;
    name.resize(11, '\0');
    // Each field entry takes 11 + 1 + 4 + 1 + 1 + 14 = 32 bytes. The length has a single byte, so
    // 160 is stored as 0xA0.
    h += name + f.type + zeros(4) + static_cast<char>(f.length) + static_cast<char>(f.decimals) + zeros(14);
  }
  // The explicit length keeps the zero byte, at which a plain literal would end.
  return h + std::string("\x0D\x00", 2);
}

// The file with its header date bytes (1 to 3) zeroed.
std::string withoutDate(std::string bytes) {
  // Position 1 lies past the end of an empty text, where replace would throw, so short texts come
  // back unchanged.
  if (bytes.size() >= 4) bytes.replace(1, 3, zeros(3));
  return bytes;
}

const std::vector<InputField> kResultFields = {
    {"CR", 'C', 160}, {"N_CR", 'N', 6}, {"PERC_YR", 'N', 7, 2}, {"RPY", 'N', 5}, {"PERC_ALL", 'N', 7, 2}};

class SevenReferenceSample : public PipelineRun {
 protected:
  void SetUp() override {
    PipelineRun::SetUp();
    // For 1980 to 1995 the 1970 record falls out and six remain: three spellings of the Smith
    // text, one of them dated 1991, two Jones records and one Adams record.
    writeInput({{"Smith J, 1990, Nature", 1990},
                {"SMITH J, 1990, NATURE", 1990},
                {"Jones A, 1985, Science", 1985},
                {"smith j, 1990, nature", 1991},
                {"Brown K, 1970, Cell", 1970},
                {"Jones A, 1985, Science", 1985},
                {"Adams P, 1990, Lancet", 1990}});
  }
};

TEST_F(SevenReferenceSample, ResultTableByteForByte) {
  std::string crBefore = readFile("cr.dbf");
  ASSERT_TRUE(run(1980, 1995));
  EXPECT_TRUE(reports.empty());

  // Rows stand by falling count. PERC_ALL divides by the six records: 3/6, 2/6 and 1/6. PERC_YR
  // divides by the sum of the row's year: 1990 has 3 + 1 = 4, which gives 75.00 and 25.00, and
  // 1985 has the Jones group alone. The Smith group counts as a whole for 1990, its 1991 record
  // included.
  std::string expected = tableHeader(kResultFields, 3) + " " + padded("smith j, 1990, nature", 160) + "     3" +
                         "  75.00" + " 1990" + "  50.00" + " " + padded("jones a, 1985, science", 160) + "     2" +
                         " 100.00" + " 1985" + "  33.33" + " " + padded("adams p, 1990, lancet", 160) + "     1" +
                         "  25.00" + " 1990" + "  16.67" + "\x1A";
  EXPECT_EQ(withoutDate(readFile("rankfreq.dbf")), expected);

  // The input is untouched, the work table is gone, the structure table stays.
  EXPECT_EQ(readFile("cr.dbf"), crBefore);
  EXPECT_FALSE(std::filesystem::exists("cr_year.dbf"));
  std::string structure =
      tableHeader({{"FIELD_NAME", 'C', 10}, {"FIELD_TYPE", 'C', 1}, {"FIELD_LEN", 'N', 3}, {"FIELD_DEC", 'N', 3}}, 5) +
      " cr        c160   " + " N_CR      n  6   " + " Perc_yr   n  7  2" + " rpy       n  5   " + " Perc_all  n  7  2" +
      "\x1A";
  EXPECT_EQ(withoutDate(readFile("temp.dbf")), structure);

  // The pipeline's end state: area 2 current and closed, area 1 still on cr.dbf.
  EXPECT_EQ(table::workAreas().currentNumber(), 2);
  EXPECT_EQ(table::workAreas().current(), nullptr);
  // The next check dereferences this pointer, so a closed area has to stop the test here.
  ASSERT_NE(table::workAreas().area(1), nullptr);
  EXPECT_EQ(table::workAreas().area(1)->filterText(), "rpy >= byear .AND. rpy <= eyear");
}

TEST_F(SevenReferenceSample, IndexHeadersCarryTheKeyTexts) {
  ASSERT_TRUE(run(1980, 1995));
  struct Expected {
    const char* file;
    const char* keyText;
    unsigned keyWidth;
  };
  for (const Expected& e :
       {Expected{"cr.ntx", "upper(cr)", 40}, Expected{"irpy.ntx", "rpy", 5}, Expected{"temp.ntx", "-N_CR", 10}}) {
    SCOPED_TRACE(e.file);
    std::string h = readFile(e.file);
    ASSERT_GE(h.size(), 1024u);
    EXPECT_EQ(h.substr(0, 4), le16(6) + le16(1));  // kind_flags, update_count
    // For cr.ntx the three numbers are 48, 40 and 0; 40 is the width that writeInput gives the CR
    // field by default.
    EXPECT_EQ(h.substr(12, 6), le16(e.keyWidth + 8) + le16(e.keyWidth) + le16(0));
    std::string keyText = e.keyText;
    EXPECT_EQ(h.substr(22, 256), keyText + zeros(256 - keyText.size()));
    EXPECT_EQ(h.substr(538, 12), zeros(12));  // no order name
  }
}

TEST_F(SevenReferenceSample, BothYearSumFormsAndASecondRunGiveTheSameFiles) {
  const char* files[] = {"rankfreq.dbf", "temp.dbf", "cr.ntx", "irpy.ntx", "temp.ntx"};
  ASSERT_TRUE(run(1980, 1995, PerYearSums::Rescan));
  std::vector<std::string> first;
  for (const char* f : files) first.push_back(withoutDate(readFile(f)));
  // The first run leaves cr.dbf open in area 1, so the areas are closed before the second run
  // makes the same files again. The bytes to compare with are already held in memory.
  table::workAreas().closeAll();
  ASSERT_TRUE(run(1980, 1995, PerYearSums::OnePass));
  // Bytes 1 to 3 are blanked in the index files too, so their update count plays no part in this
  // comparison.
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(withoutDate(readFile(files[i])), first[i]) << files[i];
}

}  // namespace
}  // namespace rankfreq::report::testing
