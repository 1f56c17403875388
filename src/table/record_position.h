// Where a work area's record pointer stands and what its record buffer
// holds, changed only through named transitions.
//
// Records 1..count are real; count + 1 is the phantom record past the end,
// whose buffer is a blank record and which takes no writes. The drivers call
// one transition per step of a movement or a write; none of them writes a
// flag of its own.
//
// Invariants (checked by consistent(), which every transition keeps):
//   - on a real record the record number is at least 1;
//   - the phantom record is never deleted;
//   - an appended record is a changed record until it goes cold;
//   - a changed record is a real record whose bytes the buffer holds;
//   - a seek found something only on a real record;
//   - the pointer came by GoTop or by GoBottom, never by both.
// The drivers keep one rule the transitions rely on: the pointer leaves a
// changed record only after writing it (GoTo goes cold first), so a move or
// an invalidated buffer always starts from a cold record.
// What BOF and EOF say is the movement's business (a skip backwards on an
// empty table ends on the phantom record with BOF and without EOF, for
// instance), so no invariant ties them to the record number.
#pragma once

#include <cstdint>

namespace rankfreq::table {

class RecordPosition {
 public:
  // BOF and EOF as a movement left them, kept across a re-read (SkipRaw(0)).
  struct Ends {
    bool bof = true;
    bool eof = true;
  };

  // ---- reading -----------------------------------------------------------
  uint32_t recordNumber() const { return recNo_; }
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  Ends ends() const { return {bof_, eof_}; }
  bool found() const { return found_; }
  bool cameByGoTop() const { return top_; }
  bool cameByGoBottom() const { return bottom_; }
  bool positioned() const { return positioned_; }  // on a real record
  bool bufferValid() const { return bufferValid_; }
  bool recordChanged() const { return recordChanged_; }
  bool appended() const { return appended_; }
  bool deleted() const { return deleted_; }  // of the buffered record

  // ---- standing somewhere ------------------------------------------------
  // Nothing open: before the first record and past the last, nothing read.
  void reset() { *this = RecordPosition(); }

  // On real record `recNo`; its bytes are read when first needed.
  void standOnRecord(uint32_t recNo) {
    recNo_ = recNo;
    bof_ = eof_ = false;
    found_ = false;
    positioned_ = true;
    bufferValid_ = false;
  }

  // On real record `recNo` whose stored bytes the caller has just put into
  // the buffer (a scan of the file); the seek and edge marks stay.
  void standOnLoadedRecord(uint32_t recNo, bool deleted) {
    recNo_ = recNo;
    bof_ = eof_ = false;
    positioned_ = true;
    bufferValid_ = true;
    deleted_ = deleted;
  }

  // On the phantom record `recNo` (count + 1), the buffer already blank:
  // both ends are reached.
  void standOnPhantom(uint32_t recNo) {
    recNo_ = recNo;
    bof_ = eof_ = true;
    found_ = false;
    positioned_ = false;
    deleted_ = false;
    bufferValid_ = true;
  }

  // On the record just appended as `recNo`, the buffer holding its blank
  // bytes; it stays changed (and appended) until it goes cold.
  void standOnAppended(uint32_t recNo) {
    recNo_ = recNo;
    recordChanged_ = appended_ = true;
    positioned_ = bufferValid_ = true;
    bof_ = eof_ = found_ = deleted_ = false;
    top_ = bottom_ = false;
  }

  // ---- how the pointer came and which end it met -------------------------
  void startFromTop() {
    top_ = true;
    bottom_ = false;
  }
  void startFromBottom() {
    top_ = false;
    bottom_ = true;
  }
  // A skip: the pointer no longer stands where GoTop or GoBottom put it.
  void leaveEdge() { top_ = bottom_ = false; }
  // A move backwards met the top: the pointer stands on the first record
  // (or the phantom of an empty table) with BOF.
  void reachTop() { bof_ = true; }
  // The end of a skip in `direction`: a skip backwards never ends past the
  // end, a skip forwards never before the start.
  void endSkip(int direction) {
    if (direction < 0) eof_ = false;
    else bof_ = false;
  }
  // A re-read of the current record keeps the ends the last movement left.
  void restoreEnds(Ends ends) {
    bof_ = ends.bof;
    eof_ = ends.eof;
  }
  // The outcome of a seek; only a real record can be found.
  void seekEnded(bool found) { found_ = found && positioned_; }

  // ---- the record buffer -------------------------------------------------
  // The buffer now holds the current record (blank on the phantom), with
  // its deletion flag.
  void bufferLoaded(bool deleted) {
    deleted_ = deleted && positioned_;
    bufferValid_ = true;
  }
  // The buffer no longer holds the current record: read it again.
  void invalidateBuffer() { bufferValid_ = false; }
  // The buffered real record was changed (GoHot); written at GoCold. The
  // phantom record and a record not read yet take no change.
  void markChanged() {
    if (positioned_ && bufferValid_) recordChanged_ = true;
  }
  // The deletion flag of the buffered record was changed.
  void deletionChanged(bool deleted) { deleted_ = deleted && positioned_; }
  // The change reached the file (or its write batch): the record is cold.
  // Answers whether it was an appended record.
  bool wentCold() {
    const bool wasAppended = appended_;
    recordChanged_ = appended_ = false;
    return wasAppended;
  }
  // The pending change was given up (the write failed and the record with
  // it); the buffer still holds what it held.
  void dropChange() { recordChanged_ = appended_ = false; }

  // Whether the invariants above hold.
  bool consistent() const {
    if (positioned_ && recNo_ < 1) return false;
    if (!positioned_ && deleted_) return false;
    if (appended_ && !recordChanged_) return false;
    if (recordChanged_ && !(positioned_ && bufferValid_)) return false;
    if (found_ && !positioned_) return false;
    if (top_ && bottom_) return false;
    return true;
  }

 private:
  uint32_t recNo_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool top_ = false;            // the pointer came here by GoTop
  bool bottom_ = false;         // ... or by GoBottom
  bool positioned_ = false;     // on a real record (not the phantom)
  bool bufferValid_ = false;    // the buffer holds the current record
  bool recordChanged_ = false;  // the buffer was written since it was read
  bool appended_ = false;       // appended and not yet cold
  bool deleted_ = false;        // the deletion flag of the buffered record
};

}  // namespace rankfreq::table
