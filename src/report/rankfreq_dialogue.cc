/*
 * Runs the whole session: prints the introduction, reads two years through a form, runs the
 * pipeline and announces the result. Form and pipeline meet in the report variables, where byear
 * and eyear hold text until the form is read and numbers from then on. The frame's line is set
 * before each statement, so that an error raised inside it carries that statement's line.
 */
#include "report/rankfreq_dialogue.h"

#include <span>
#include <string_view>

#include "console/key_input.h"
#include "console/read_context.h"
#include "console/screen_ops.h"
#include "report/pipeline.h"
#include "report/report_variables.h"
#include "runtime/operators.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "table/commands.h"

namespace rankfreq::report {

using runtime::Value;

namespace {

// The explanation, statement lines 10 to 18, one QOUT each.
constexpr std::string_view kIntroduction[] = {
    "",
    "This routine generates a ranked frequency listing of cited",
    "references for a specific year or a range of years.",
    "The user can specify an initial year (e.g., 1965) and a last",
    "year to be used in the analysis if so wished.",
    "",
    "Default values are \"1965\" for both the initial year and the current year,",
    "but one can change this here. The initial year and last year are included.",
    "",
};
// Each array entry takes one line number from here, so adding or removing an entry shifts the
// numbers after it.
constexpr int kIntroductionFirstLine = 10;

// The final message, statement lines 105 to 107.
constexpr std::string_view kResultMessage[] = {
    "",
    "You find the result in the file rankfreq.dbf .",
    "",
};
constexpr int kResultMessageFirstLine = 105;

// Returns a default Value for an unknown name instead of failing.
Value variable(std::string_view name) {
  const Value* v = reportVariables().find(name);
  return v ? *v : Value();
}

// The closing QQOUT counts as one more statement: nine introduction lines from 10 end at 18, and
// it reports 19.
void writeLines(runtime::ProcedureFrame& frame, int firstLine, std::span<const std::string_view> lines) {
  int line = firstLine;
  for (std::string_view text : lines) {
    frame.setLine(line++);
    console::QOUT(text);
  }
  frame.setLine(line);
  console::QQOUT();
}

}  // namespace

// Created on the first call and shared by all callers; RANKFREQ empties it before it returns.
console::GetListType& GetList() {
  static console::GetListType list;
  return list;
}

void installFormNameLookup() {
  console::setFieldBlockFinder([](std::string_view name) -> std::optional<console::AccessBlock> {
    // Field positions count from 1, so 0 means there is no such field.
    if (table::FIELDPOS(name) <= 0) return std::nullopt;
    std::string field(name);
    return console::AccessBlock{[field] { return table::FIELDGET(field); },
                                [field](const Value& v) { table::FIELDPUT(field, v); }};
  });
  console::setVariableBlockFinder([](std::string_view name) -> std::optional<console::AccessBlock> {
    if (reportVariables().find(name) == nullptr) return std::nullopt;
    // The blocks outlive this call, so they hold their own copy of the name rather than the view.
    // They look the variable up again at each use and so see its current value.
    std::string var(name);
    return console::AccessBlock{[var] { return variable(var); },
                                [var](const Value& v) { reportVariables().assign(var, v); }};
  });
}

void RANKFREQ() {
  runtime::ProcedureFrame frame("RANKFREQ");
  console::GetListType& getList = GetList();
  ReportVariables& vars = reportVariables();

  frame.setLine(4);
  console::clearStatement(getList);
  frame.setLine(6);
  // Assigned as text, since the form edits characters; this also makes the variable exist before
  // the form names it.
  vars.assign("byear", Value::character("1965"));
  frame.setLine(7);
  vars.assign("eyear", Value::character("1965"));
  writeLines(frame, kIntroductionFirstLine, kIntroduction);

  frame.setLine(21);
  console::sayGet(getList, 15, 1, "Initial year? ", "byear");
  frame.setLine(22);
  console::sayGet(getList, 16, 1, "Last year?    ", "eyear");
  frame.setLine(23);
  console::readStatement(getList);

  frame.setLine(25);
  // The pipeline compares the years with RPY as numbers, so "1965" becomes 1965 here, after the
  // form has been read.
  vars.assign("byear", runtime::VAL(variable("byear")));
  frame.setLine(26);
  vars.assign("eyear", runtime::VAL(variable("eyear")));

  // Passing this frame lets the pipeline continue the line numbers in the same procedure entry
  // instead of opening a second one.
  runPipeline(variable("byear"), variable("eyear"), frame);

  frame.setLine(103);
  console::clearStatement(getList);
  writeLines(frame, kResultMessageFirstLine, kResultMessage);
  frame.setLine(109);
  console::internal::WAIT("Any key > ");

  // Clear all. No format procedure is ever active, so clearing it does nothing.
  frame.setLine(111);
  // The pipeline leaves area 1 open with a filter that reads BYEAR and EYEAR, so the tables are
  // closed before the variables are cleared.
  table::DBCLOSEALL();
  vars.clear();
  console::READKILL(true);
  getList.clear();
  runtime::SET(runtime::SET_ALTERNATE, Value::character("OFF"));
  runtime::SET(runtime::SET_ALTFILE, Value::character(""));
  frame.setLine(112);
}

}  // namespace rankfreq::report
