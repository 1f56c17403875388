// The user's decisions on clusters, read from a CSV file of rows
//   SAME,text,text        the two references are one work
//   DIFFERENT,text,text   the two are never in one cluster
// (CSV as crtool writes it: a field quoted when it holds a comma or a double
// quote, inner quotes doubled; CR LF or LF line ends; blank lines skipped).
// A UTF-8 byte-order mark at the start is skipped. The first row is a
// header when its first cell, upper-cased, is DECISION; any other row whose
// first cell is not SAME or DIFFERENT is an error. Texts are matched by the reference rule (trailing blanks
// removed, a-z as A-Z). Faults throw an cli::Failure naming the file
// and line.
#pragma once

#include <string>
#include <vector>

namespace rankfreq::analysis::merge {

struct Decision {
  bool same = false;
  std::string first, second;  // reference keys
  long line = 0;
};

// Reads the rows and rejects contradictions: a DIFFERENT pair that SAME
// rows join, directly or through a chain (reported at the later of the
// DIFFERENT row and the SAME row that completes the join, naming the other),
// and a reference DIFFERENT from itself.
std::vector<Decision> readDecisions(const std::string& file);

}  // namespace rankfreq::analysis::merge
