// The named variables of the main procedure (byear, eyear, vcr, vrpy, n,
// vsum, vrecno) and the rule by which the report's expressions read a name.
//
// A name is read as the program reads any bare name: a field of the current
// work area of that name first, else the variable; neither raises BASE 1003
// "Variable does not exist" (retry allowed). Assignments always go to the
// variable: the report writes fields only through explicit field assignment.
// Names are case-insensitive and kept in upper case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace rankfreq::report {

class ReportVariables {
 public:
  // The variable, or nullptr when it was never assigned (or was released).
  const runtime::Value* find(std::string_view name) const;
  // Creates the variable on first assignment.
  void assign(std::string_view name, runtime::Value value);
  // Releases every variable (the program's variable clear).
  void clear() { variables_.clear(); }

 private:
  std::vector<std::pair<std::string, runtime::Value>> variables_;  // few names: a list is fastest
};

// The main procedure's variables (one set per process).
ReportVariables& reportVariables();

// Reads `name` field first, then as a variable (see above).
runtime::Value readName(std::string_view name);
// The same without copying a variable: the result refers to the variable, or
// to `scratch` holding the field's value; valid until the next assignment.
const runtime::Value& readName(std::string_view name, runtime::Value& scratch);

}  // namespace rankfreq::report
