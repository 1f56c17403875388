// The per-year sum as a scan of the whole work table for every year: a
// FOR-filtered DBEVAL at line 90 that adds each row of the year to VSUM. Slow
// on many years, but obviously right; the tests hold the one-pass sums, which
// the program uses, against it.
#pragma once

#include "report/pipeline.h"
#include "report/report_variables.h"
#include "runtime/block.h"
#include "runtime/operators.h"
#include "table/db_eval.h"

namespace rankfreq::report::testing {

// How a test run sums the share of each year's references.
enum class PerYearSums {
  Rescan,   // rescanYearSum
  OnePass,  // the program's own (an empty YearSum)
};

inline runtime::Value rescanYearSum(const runtime::Value&) {
  using runtime::Value;
  runtime::Block sum{[] {
                       Value total = readName("VSUM");  // read before N_CR, as the program does
                       Value count = readName("N_CR");
                       total = runtime::add(total, count);
                       reportVariables().assign("VSUM", total);
                       return total;
                     },
                     "vsum := vsum + N_CR", "RANKFREQ", 90};
  runtime::Block sameYear{[] { return Value::logical(runtime::equal(readName("RPY"), readName("VRPY"))); },
                          "rpy = vrpy", "RANKFREQ", 90};
  table::DBEVAL(sum, sameYear);
  return readName("VSUM");
}

inline YearSum yearSumFor(PerYearSums perYear) {
  return perYear == PerYearSums::Rescan ? YearSum(rescanYearSum) : YearSum();
}

}  // namespace rankfreq::report::testing
