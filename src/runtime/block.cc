/*
 * Runs a block's expression while a frame naming its origin exists.
 */
#include "runtime/block.h"

#include "runtime/procedure_stack.h"

namespace rankfreq::runtime {

Value Block::evaluate() const {
  ProcedureFrame frame("(b)", procedure, line);
  return fn();
}

}  // namespace rankfreq::runtime
