/*
 * Feeds raw terminal bytes through a pipe and checks the key codes, mouse cells and end-of-input
 * state the reader makes of them. Each test writes first and reads afterwards, so a whole burst is
 * already waiting when decoding starts.
 */
#include "console/byte_key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "console/key_codes.h"

namespace rankfreq::console {
namespace {

// Keys from the read end of a pipe, as the stream driver gets them.
class PipeKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    reader_ = ByteKeyReader(fds_[0], {});
  }
  void TearDown() override {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeInput() {
    ::close(fds_[1]);
    // Marks the end as closed so that TearDown does not close the descriptor twice.
    fds_[1] = -1;
  }
  int read() { return reader_.readKey(row_, col_); }

  int fds_[2] = {-1, -1};
  ByteKeyReader reader_{-1, {}};
  int row_ = -1, col_ = -1;
};

TEST_F(PipeKeys, LoneEscAfterAShortWaitAndSequencesWhole) {
  write("\x1b");
  EXPECT_EQ(read(), key::Esc);
  write("\x1b[1;5Dz");
  EXPECT_EQ(read(), key::CtrlLeft);
  EXPECT_EQ(read(), 'z');
  // 0 means no key for now as well as end of input; finished() tells them apart, and here the
  // write end is still open.
  EXPECT_EQ(read(), 0);
  EXPECT_FALSE(reader_.finished());
}

TEST_F(PipeKeys, SecondQuickPressOnTheSameCellIsADoubleClick) {
  // The sequences count column and row from 1, so 5;3 is reported as row 2, column 4. A double
  // click needs the same button too: the first right press shares its cell with the left press
  // before it.
  write("\x1b[<0;5;3M\x1b[<0;5;3m\x1b[<0;5;3M\x1b[<0;5;3M\x1b[<0;6;3M\x1b[<2;6;3M\x1b[<2;6;3M");
  EXPECT_EQ(read(), key::LeftDown);
  EXPECT_EQ(row_, 2);
  EXPECT_EQ(col_, 4);
  EXPECT_EQ(read(), key::LeftUp);
  EXPECT_EQ(read(), key::LeftDouble);
  EXPECT_EQ(read(), key::LeftDown) << "a third press starts over";
  EXPECT_EQ(read(), key::LeftDown) << "another cell";
  EXPECT_EQ(read(), key::RightDown);
  EXPECT_EQ(read(), key::RightDouble);
}

TEST_F(PipeKeys, EndOfInputAfterTheLastKey) {
  write("ab");
  closeInput();
  EXPECT_EQ(read(), 'a');
  EXPECT_FALSE(reader_.finished());
  EXPECT_EQ(read(), 'b');
  EXPECT_EQ(read(), 0);
  EXPECT_TRUE(reader_.finished());
}

}  // namespace
}  // namespace rankfreq::console
