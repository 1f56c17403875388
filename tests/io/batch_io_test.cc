// Batched positioned reads and writes: many requests in one call, each with
// its own result, and a child process after fork using a ring of its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "io/batch_io.h"

namespace rankfreq::io {
namespace {

class BatchIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io = BatchIo::instance();
    if (io == nullptr) GTEST_SKIP() << "the kernel offers no batches here; the plain calls serve";
    std::string name = (std::filesystem::temp_directory_path() / "batch-io-XXXXXX").string();
    fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    unlink(name.c_str());
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
  }

  BatchIo* io = nullptr;
  int fd = -1;
};

// Requests for `count` records of `length` bytes, record i at offset i * length
// in the order given by `order`.
std::vector<BatchIo::Request> requestsFor(int fd, std::vector<uint8_t>& buffer, const std::vector<int>& order,
                                          uint32_t length) {
  buffer.assign(order.size() * length, 0);
  std::vector<BatchIo::Request> requests(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    requests[i].fd = fd;
    requests[i].data = buffer.data() + i * length;
    requests[i].length = length;
    requests[i].offset = int64_t(order[i]) * length;
  }
  return requests;
}

// Byte k of record r in files written by writeNumbered().
uint8_t numberedByte(int record, uint32_t k) { return uint8_t(record * 7 + k); }

// Writes `count` records of `length` bytes numbered as numberedByte() says;
// returns the file's bytes.
std::vector<uint8_t> writeNumbered(BatchIo* io, int fd, int count, uint32_t length) {
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);
  std::vector<uint8_t> out;
  std::vector<BatchIo::Request> writes = requestsFor(fd, out, order, length);
  for (size_t i = 0; i < out.size(); ++i) out[i] = numberedByte(int(i / length), uint32_t(i % length));
  EXPECT_TRUE(io->write(writes.data(), writes.size()));
  return out;
}

// Each request read its whole record of a file written by writeNumbered().
void expectNumbered(const std::vector<BatchIo::Request>& requests, const std::vector<uint8_t>& in,
                    const std::vector<int>& records, uint32_t length) {
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(requests[i].result, int64_t(length)) << i;
    for (uint32_t k = 0; k < length; ++k) ASSERT_EQ(in[i * length + k], numberedByte(records[i], k)) << i;
  }
}

TEST_F(BatchIoTest, ScatteredWritesAndReadsBeyondOneRingFull) {
  const uint32_t length = 37;
  const int count = 1000;  // many times the requests in flight at once
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back((i * 389) % count);  // scattered, each once
  std::vector<uint8_t> out;
  std::vector<BatchIo::Request> writes = requestsFor(fd, out, order, length);
  for (size_t i = 0; i < order.size(); ++i)
    for (uint32_t b = 0; b < length; ++b) out[i * length + b] = uint8_t(order[i] + b);
  ASSERT_TRUE(io->write(writes.data(), writes.size()));
  for (const auto& w : writes) ASSERT_EQ(w.result, int64_t(length));

  std::vector<int> backwards;
  for (int i = count - 1; i >= 0; --i) backwards.push_back(i);
  std::vector<uint8_t> in;
  std::vector<BatchIo::Request> reads = requestsFor(fd, in, backwards, length);
  ASSERT_TRUE(io->read(reads.data(), reads.size()));
  for (size_t i = 0; i < backwards.size(); ++i) {
    ASSERT_EQ(reads[i].result, int64_t(length)) << i;
    for (uint32_t b = 0; b < length; ++b) ASSERT_EQ(in[i * length + b], uint8_t(backwards[i] + b)) << i;
  }
}

TEST_F(BatchIoTest, EachRequestHasItsOwnResult) {
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  uint8_t a[4], b[4], c[4];
  BatchIo::Request requests[3];
  requests[0] = {fd, a, 4, 2, 0};  // whole
  requests[1] = {fd, b, 4, 8, 0};  // the file ends after 2 bytes
  requests[2] = {-1, c, 4, 0, 0};  // not a file
  ASSERT_TRUE(io->read(requests, 3));
  EXPECT_EQ(requests[0].result, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 4), "2345");
  EXPECT_EQ(requests[1].result, 2);
  EXPECT_EQ(requests[2].result, -EBADF);
}

TEST_F(BatchIoTest, ReadsStartedAheadCompleteWhileOtherBatchesComeAndGo) {
  // Two batches started without waiting, a whole read and write in between,
  // then the two awaited in the opposite order: each request ends with its
  // own bytes and result, whichever call reaped its completion.
  const uint32_t length = 11;
  const int count = 300;  // more than the ring holds in flight
  const std::vector<uint8_t> out = writeNumbered(io, fd, count, length);
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);

  std::vector<int> first, second;
  for (int i = 0; i < 100; ++i) first.push_back((i * 37) % count);
  for (int i = 0; i < 150; ++i) second.push_back(count - 1 - i);
  std::vector<uint8_t> inFirst, inSecond, inBetween;
  std::vector<BatchIo::Request> a = requestsFor(fd, inFirst, first, length);
  std::vector<BatchIo::Request> b = requestsFor(fd, inSecond, second, length);
  ASSERT_TRUE(io->startReads(a.data(), a.size()));
  ASSERT_TRUE(io->startReads(b.data(), b.size()));
  std::vector<BatchIo::Request> between = requestsFor(fd, inBetween, order, length);
  ASSERT_TRUE(io->read(between.data(), between.size()));
  EXPECT_EQ(inBetween, out);
  ASSERT_TRUE(io->await(b.data(), b.size()));
  ASSERT_TRUE(io->await(a.data(), a.size()));
  expectNumbered(a, inFirst, first, length);
  expectNumbered(b, inSecond, second, length);
}

TEST_F(BatchIoTest, ReadsOnTheCallingThreadWhileStartedOnesRunOn) {
  // Reads started ahead stay under way while the caller reads more than a
  // ring full itself; each request ends with its own bytes and result.
  const uint32_t length = 13;
  const int count = 1200;
  writeNumbered(io, fd, count, length);

  std::vector<int> ahead, here;
  for (int i = 0; i < 300; ++i) ahead.push_back((i * 7) % count);
  for (int i = 0; i < 900; ++i) here.push_back((i * 389 + 11) % count);
  std::vector<uint8_t> inAhead, inHere;
  std::vector<BatchIo::Request> a = requestsFor(fd, inAhead, ahead, length);
  std::vector<BatchIo::Request> h = requestsFor(fd, inHere, here, length);
  ASSERT_TRUE(io->startReads(a.data(), a.size()));
  ASSERT_TRUE(io->readOnThisThread(h.data(), h.size()));
  expectNumbered(h, inHere, here, length);  // complete when the call returns
  ASSERT_TRUE(io->await(a.data(), a.size()));
  EXPECT_TRUE(io->completed(a.data(), a.size()));
  expectNumbered(a, inAhead, ahead, length);
}

TEST_F(BatchIoTest, ChildAfterForkUsesARingOfItsOwn) {
  ASSERT_EQ(write(fd, "abcdefgh", 8), 8);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BatchIo* mine = BatchIo::instance();
    uint8_t got[4];
    BatchIo::Request r{fd, got, 4, 4, 0};
    bool ok = mine != nullptr && mine->read(&r, 1) && r.result == 4 && got[0] == 'e';
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's ring still serves.
  uint8_t got[2];
  BatchIo::Request r{fd, got, 2, 0, 0};
  ASSERT_TRUE(io->read(&r, 1));
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(got[1], 'b');
}

}  // namespace
}  // namespace rankfreq::io
