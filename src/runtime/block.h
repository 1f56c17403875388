// A block: an expression that an engine evaluates on the program's behalf
// (filter condition, index key, evaluation body), with the text it was
// written as and where the program set it up.
#pragma once

#include <functional>
#include <string>

#include "runtime/value.h"

namespace rankfreq::runtime {

struct Block {
  std::function<Value()> fn;
  std::string text;       // the expression's text (filter text, key text)
  std::string procedure;  // the procedure that set the block up, e.g. "RANKFREQ"
  int line = 0;           // the statement line where it was set up

  explicit operator bool() const { return static_cast<bool>(fn); }
  // Runs the expression inside the frame "(b)" + procedure at `line`, so an
  // error raised while it runs lists that frame. Engines call this, never fn.
  Value evaluate() const;
};

}  // namespace rankfreq::runtime
