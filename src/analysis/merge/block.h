// One block of `crtool merge` in memory: the distinct references of one year
// and first letter (or of several, tied by SAME decisions), the record
// numbers of each, and the clusters found among them.
//
// A block is filled in the order the references come from the sorted
// streams (by fingerprint), then put in text order before it is clustered:
// the order in which the clustering breaks its ties, so that the clusters
// are the same whatever order the references arrived in.
//
// Filling is on the thread that reads the streams and only copies bytes:
// every reference's year and text go into one buffer of the block, so a
// block allocates nothing per reference while it is filled, and what the
// clustering derives from a text (its key, its parts) is made and dropped
// by the thread that clusters it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/merge/clusterer.h"

namespace rankfreq::analysis::merge {

// Byte order of two texts as the stored, blank-padded fields compare: a text
// that is a prefix of the other compares its end as blanks.
bool paddedLess(std::string_view a, std::string_view b);

struct Block {
  struct Cluster {
    std::vector<uint32_t> members;
    uint32_t main = 0;             // the member whose text the cluster takes
    uint64_t records = 0;          // of all members
    std::vector<uint32_t> scores;  // per member against the main one, in thousandths (when asked for)
  };
  std::vector<BlockReference> references;  // keys and parts only between readKeys() and dropParts()
  std::vector<uint32_t> firstOfReference;  // reference i's records start at records[firstOfReference[i]]
  std::vector<uint32_t> records;
  // Per record: whether it stores the same CR and RPY bytes as its
  // reference's first record (never said of a table with CR_ORIG).
  std::vector<bool> likeFirst;
  std::vector<Cluster> clusters;
  std::exception_ptr failure;  // what clustering it threw, for the thread that hands it on

  // A new reference: `stored` holds the year bytes and the blank-padded
  // text of its first record, `first`. The year width is the same for
  // every reference of a block.
  void add(const uint8_t* stored, size_t yearWidth, size_t textWidth, uint32_t first);
  // Reference i's year bytes and text (without trailing blanks) as its first
  // record stores them.
  std::string_view year(uint32_t i) const {
    return {bytes_.data() + stored_[i].at, yearWidth_};
  }
  std::string_view text(uint32_t i) const {
    return {bytes_.data() + stored_[i].at + yearWidth_, stored_[i].textLength};
  }
  // Every reference's key by the reference rule, from its text.
  void readKeys();
  // The references in text order by the reference rule (paddedLess); keys read.
  void sortByText();
  // Parses the references (in text order) and clusters them: clusters of
  // two or more, in order of their first member, each with its main member
  // (most records, then the earliest first record) and, with `scores`,
  // every member's score against it.
  void cluster(const BlockDecisions& decisions, double threshold, bool scores);
  // Frees the keys and parts, which only clustering reads, on the thread
  // that made them.
  void dropParts();
  void clear();

 private:
  struct Stored {
    size_t at = 0;  // of the year bytes in bytes_; the text follows
    uint32_t textLength = 0;
  };
  std::vector<Stored> stored_;
  std::string bytes_;
  size_t yearWidth_ = 0;
};

}  // namespace rankfreq::analysis::merge
