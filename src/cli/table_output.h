// A table written whole or not at all: created under a temporary name beside
// the output, filled, its bytes brought to the disk and the table closed, and
// only then renamed into the output's place (an existing output replaced in
// one step). Any way out before renameIntoPlace() leaves the output as it was
// and no temporary file behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/temporary_table.h"
#include "table/table.h"

namespace rankfreq::cli {

class TableOutput {
 public:
  // Makes the temporary file now; throws a Failure naming `output` when it
  // cannot.
  explicit TableOutput(const std::string& output);

  // Creates the table with `fields` under the temporary name, hands it to
  // `fill`, then commits and closes it. Every Failure is reported under the
  // output's name, which is the one the user knows, never the temporary one.
  // The table engine's errors must already be thrown as Failures
  // (EngineErrorsAsFailures).
  void write(const std::vector<table::FieldSpec>& fields, const std::function<void(table::Table&)>& fill);
  // Puts the written table in the output's place.
  void renameIntoPlace();

 private:
  std::string output_;
  TemporaryTable temporary_;
};

}  // namespace rankfreq::cli
