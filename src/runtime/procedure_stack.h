// The stack of active procedures, read by the "Called from" lines of the
// error report and by the cancel report.
//
// A ProcedureFrame lives on the C++ stack for as long as its procedure runs
// (RAII), so the list stays right however the program unwinds. Frames link to
// one another; pushing and popping never allocates when the name is short or
// borrowed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::runtime {

struct ProcedureEntry {
  std::string name;    // "RANKFREQ", "DBUSEAREA", "(b)RANKFREQ", ...
  int line = 0;        // current statement line; 0 for run-time operations
  std::string module;  // empty when unknown
};

// Receives one frame of visitProcedureStack: its name in two parts.
using FrameVisitor = void (*)(std::string_view prefix, std::string_view name, int line, void* context);

class ProcedureFrame {
 public:
  explicit ProcedureFrame(std::string name, int line = 0);
  // A frame whose name is `prefix` + `name`, both borrowed: they must outlive
  // the frame (used for "(b)" frames of evaluated expressions).
  ProcedureFrame(std::string_view prefix, std::string_view name, int line);
  ~ProcedureFrame();
  ProcedureFrame(const ProcedureFrame&) = delete;
  ProcedureFrame& operator=(const ProcedureFrame&) = delete;

  void setLine(int line) { line_ = line; }
  int line() const { return line_; }
  std::string name() const;

 private:
  friend std::vector<ProcedureEntry> procedureStack();
  friend void visitProcedureStack(FrameVisitor visit, void* context);
  std::string owned_;
  std::string_view prefix_;
  std::string_view name_;
  int line_;
  ProcedureFrame* previous_;
};

// The active frames, newest first.
std::vector<ProcedureEntry> procedureStack();

// Calls `visit` for every active frame, newest first, without allocating, so
// a crash handler may use it.
void visitProcedureStack(FrameVisitor visit, void* context);

// Number of active frames.
int procedureDepth();

}  // namespace rankfreq::runtime
