// Keeps the page cache a long stream through one file leaves behind small.
//
// Creating an index over millions of records writes gigabytes that a single
// walk then reads back once, front to back. Kept whole in the page cache,
// such a file pushes out the table the walk reads at random, and every page
// of it must first be found in memory (on a machine that lends its free
// memory elsewhere, that costs more than the copy). A stream that has come
// kStartBytes into its file keeps only about the last lag bytes cached: a
// writer has each stretch written to disk as it goes and drops it once it
// is there, all but its first kStartBytes, which the walk that reads the
// file next, from its start, finds still cached (those pages are new to the
// cache either way); a reader drops what it passed. Small files are left
// alone.
//
// A writer hands the waiting for the disk to a Worker of its own, started
// when the stream first passes kStartBytes: the stream goes on writing
// while earlier stretches reach the disk, and never waits for them itself.
// A committing writer (a file synced to disk once complete) has its worker
// from the first byte on, starting the write-back a step at a time, so the
// commit at the end waits for the last stretch only; it drops as a writer.
// A reader past kStartBytes reads what a writer dropped: a Worker of its
// own has the kernel read the next kReaderAhead bytes in from disk, a step
// at a time, so the reader finds them cached instead of waiting for each
// stretch as it gets there.
//
// Everything here is a hint to the kernel: no byte of any file changes, and
// nothing that has not reached the disk is dropped (a range whose write-back
// fails stays cached, and the stream stops dropping).
#pragma once

#include <cstdint>
#include <memory>

namespace rankfreq::io {

class DropBehind {
 public:
  enum class Kind { Writer, CommittingWriter, Reader };
  static constexpr uint64_t kStartBytes = uint64_t(1) << 30;
  static constexpr uint64_t kWriterLag = uint64_t(256) << 20;
  static constexpr uint64_t kReaderLag = uint64_t(64) << 20;
  static constexpr uint64_t kReaderAhead = uint64_t(32) << 20;

  DropBehind();  // drops nothing
  DropBehind(int fd, Kind kind);
  DropBehind(DropBehind&&) noexcept;
  DropBehind& operator=(DropBehind&&) noexcept;
  // A writer's thread stops after the call it is in: stretches not yet on
  // disk stay cached, and the file descriptor must stay open until then.
  ~DropBehind();

  // A writer wrote [offset, offset + bytes).
  void wrote(uint64_t offset, uint64_t bytes);
  // A reader read up to `offset`.
  void reached(uint64_t offset);
  // Waits until a writer's thread has dropped everything due so far (or has
  // given up), or a reader's has asked for everything ahead reported so far.
  void settle();

 private:
  class WriteBack;
  class ReadAhead;

  // Drops what lies more than the lag behind `position` and was not dropped
  // yet, once that is a step's worth.
  void dropBehind(uint64_t position);

  int fd_ = -1;  // -1: dropping nothing (any more)
  Kind kind_ = Kind::Reader;
  uint64_t dropped_ = 0;                  // a reader's: everything below was dropped
  std::unique_ptr<WriteBack> writeBack_;  // a writer's, once past the start (a committing one's at once)
  std::unique_ptr<ReadAhead> readAhead_;  // a reader's, once past the start
};

}  // namespace rankfreq::io
