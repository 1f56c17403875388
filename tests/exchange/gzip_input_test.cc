// Gzip content below every reader: one member or several read as one, a
// byte-order mark skipped after inflating, and every kind of damage reported
// as "a damaged gzip stream" without a line - ahead of what a parser met in
// the bytes the damage left.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "exchange/export_reader.h"

namespace rankfreq::exchange {
namespace {

std::string gzipMember(const std::string& content) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, content.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class Texts : public RecordSink {
 public:
  std::vector<std::string> seen;
  void record(const CitingRecord& r) override {
    for (size_t i = 0; i < r.referenceCount(); ++i) seen.emplace_back(r.referenceText(i));
  }
  void work(const Work& w) override { seen.emplace_back(w.idKey); }
};

struct Result {
  std::vector<std::string> seen;
  std::string fault;
};

Result read(const std::string& bytes) {
  LineReader in(bytes);
  Texts sink;
  Result result;
  try {
    readExport(in, sink);
  } catch (const InputError& e) {
    result.fault = std::to_string(e.line) + ": " + std::string(faultText(e.fault));
  }
  result.seen = sink.seen;
  return result;
}

const std::string kWos = "FN x\nPT J\nCR A, 1990, X\n   B, 1991, Y\nER\nPT J\nCR C, 1992, Z\nER\nEF\n";

TEST(GzipInput, OneMemberOrSeveralReadAsTheContent) {
  const std::vector<std::string> expected{"A, 1990, X", "B, 1991, Y", "C, 1992, Z"};
  EXPECT_EQ(read(gzipMember(kWos)).seen, expected);
  // Members split inside a line, and an empty member among them.
  EXPECT_EQ(read(gzipMember(kWos.substr(0, 20)) + gzipMember("") + gzipMember(kWos.substr(20))).seen, expected);
  // A byte-order mark inside the gzip content goes too.
  const Result json = read(gzipMember("\xEF\xBB\xBF{\"id\":\"https://openalex.org/W1\"}\n"));
  EXPECT_EQ(json.fault, "");
  EXPECT_EQ(json.seen, std::vector<std::string>{"W1"});
  // A large member crosses many input and output blocks.
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "{\"id\":\"https://openalex.org/W" + std::to_string(i) + "\"}\n";
  const Result many = read(gzipMember(big));
  ASSERT_EQ(many.seen.size(), 40000u);
  EXPECT_EQ(many.seen.back(), "W39999");
  EXPECT_EQ(read(gzipMember("")).fault, "0: not a recognised export");
}

TEST(GzipInput, DamageIsReportedWithoutALine) {
  const std::string good = gzipMember(kWos);
  std::string corruptBlock = good;
  corruptBlock[12] = static_cast<char>(corruptBlock[12] ^ 0xFF);
  std::string wrongChecksum = good;
  wrongChecksum[good.size() - 6] = static_cast<char>(wrongChecksum[good.size() - 6] ^ 0x01);
  std::string wrongLength = good;
  wrongLength[good.size() - 1] = 1;
  const std::pair<const char*, std::string> cases[] = {
      {"CutInsideTheData", good.substr(0, good.size() / 2)},
      {"CutInsideTheTrailer", good.substr(0, good.size() - 3)},
      {"MagicOnly", "\x1F\x8B"},
      {"CorruptBlock", corruptBlock},
      {"WrongChecksum", wrongChecksum},
      {"WrongLength", wrongLength},
      {"GarbageAfterTheLastMember", good + "garbage"},
      {"HalfAMagicAfterTheLastMember", good + "\x1F"},
      {"ZerosAfterTheLastMember", good + std::string(8, '\0')},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read(bytes).fault, "0: a damaged gzip stream");
  }
}

TEST(GzipInput, DamageGoesAheadOfTheParsersFault) {
  // The parser meets its fault in the bytes before the damage: a cut value,
  // a JSON error, a CSV quote left open, a record cut short.
  const std::string contents[] = {
      "{\"id\":\"https://openalex.org/W1\"}\n{\"a\":[1,\n2,",
      "{\"id\":\"https://openalex.org/W1\"}\n{bad}\n{\"id\":\"https://openalex.org/W2\"}\n",
      "EID,References\n1,\"open\n",
      "PT J\nCR A, 1990\n",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    const std::string good = gzipMember(content);
    EXPECT_EQ(read(good.substr(0, good.size() - 4)).fault, "0: a damaged gzip stream");
    std::string wrongChecksum = good;
    wrongChecksum[good.size() - 8] = static_cast<char>(wrongChecksum[good.size() - 8] ^ 0x01);
    EXPECT_EQ(read(wrongChecksum).fault, "0: a damaged gzip stream");
    EXPECT_NE(read(good).fault, "0: a damaged gzip stream");
  }
}

}  // namespace
}  // namespace rankfreq::exchange
