/*
 * Keeps the active procedures as a linked list threaded through the frame objects themselves, with
 * a head pointer and a counter that constructors and destructor move together and the readers
 * follow from newest to oldest.
 */
#include "runtime/procedure_stack.h"

namespace rankfreq::runtime {

namespace {
ProcedureFrame* top = nullptr;
int depth = 0;
}  // namespace

// owned_ is declared before name_, so it is initialised first and the view points into the frame's
// own copy.
ProcedureFrame::ProcedureFrame(std::string name, int line)
    : owned_(std::move(name)), name_(owned_), line_(line), previous_(top) {
  top = this;
  ++depth;
}

ProcedureFrame::ProcedureFrame(std::string_view prefix, std::string_view name, int line)
    : prefix_(prefix), name_(name), line_(line), previous_(top) {
  top = this;
  ++depth;
}

ProcedureFrame::~ProcedureFrame() {
  // Restores the frame saved at construction, so frames must end in reverse order of creation.
  top = previous_;
  --depth;
}

std::string ProcedureFrame::name() const {
  std::string s;
  s.reserve(prefix_.size() + name_.size());
  s.append(prefix_).append(name_);
  return s;
}

std::vector<ProcedureEntry> procedureStack() {
  std::vector<ProcedureEntry> frames;
  frames.reserve(static_cast<std::size_t>(depth));
  for (const ProcedureFrame* f = top; f != nullptr; f = f->previous_) frames.push_back({f->name(), f->line_, {}});
  return frames;
}

void visitProcedureStack(FrameVisitor visit, void* context) {
  for (const ProcedureFrame* f = top; f != nullptr; f = f->previous_) visit(f->prefix_, f->name_, f->line_, context);
}

int procedureDepth() { return depth; }

}  // namespace rankfreq::runtime
