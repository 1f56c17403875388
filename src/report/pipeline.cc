#include "report/pipeline.h"

#include <map>
#include <string>
#include <utility>

#include "index/ntx_commands.h"
#include "report/report_variables.h"
#include "runtime/block.h"
#include "runtime/operators.h"
#include "table/commands.h"
#include "table/db_copy.h"
#include "table/db_eval.h"

namespace rankfreq::report {

namespace {

using runtime::Block;
using runtime::Value;
namespace tb = table;

constexpr const char* kProcedure = "RANKFREQ";

Value text(const char* s) { return Value::character(s); }
Value number(int i) { return Value::integer(i); }

Block expression(int line, std::string source, std::function<Value()> fn) {
  Block b;
  b.fn = std::move(fn);
  b.text = std::move(source);
  b.procedure = kProcedure;
  b.line = line;
  return b;
}

// UPPER of a value the caller owns: a text is upper-cased in its own buffer,
// sparing a copy on every record; anything else goes to UPPER, which raises
// its argument error.
Value upperOwned(Value v) {
  if (!v.isCharacter()) return runtime::UPPER(v);
  std::string bytes = v.takeText();
  runtime::upperInPlace(bytes.data(), bytes.size());
  return Value::character(std::move(bytes));
}

void assign(const char* name, Value v) { reportVariables().assign(name, std::move(v)); }

// The year sums of the one-pass form: every row's N_CR added to the sum of
// its RPY. The counts are whole numbers, so the order of the additions does
// not matter and each sum is the very value the per-year scan would build;
// years compare as numbers, exactly as the scan's condition rpy = vrpy does.
class YearSums {
 public:
  void add(const Value& year, const Value& count) {
    auto [it, fresh] = sums_.try_emplace(year.asDouble(), Value::integer(0));
    it->second = runtime::add(it->second, count);
  }
  Value sumFor(const Value& year) const {
    auto it = sums_.find(year.asDouble());
    return it == sums_.end() ? Value::integer(0) : it->second;
  }

 private:
  std::map<double, Value> sums_;
};

// vsum := vsum + N_CR, the sum over the whole table. With `years` it also
// adds the row to its year's sum, which the row's own work table always allows.
Block sumBlock(int line, YearSums* years = nullptr) {
  return expression(line, "vsum := vsum + N_CR", [years] {
    Value sum = readName("VSUM");
    Value count = readName("N_CR");
    sum = runtime::add(sum, count);
    assign("VSUM", sum);
    if (years) years->add(readName("RPY"), count);
    return sum;
  });
}

// field := N_CR * 100 / vsum
void storeShare(const char* field) {
  tb::FIELDPUT(field, runtime::divide(runtime::multiply(readName("N_CR"), number(100)), readName("VSUM")));
}

}  // namespace

// Each statement sits on one line behind the line number it reports, so the
// formatter is kept out of the pipeline body.
// clang-format off
void runPipeline(const Value& byear, const Value& eyear, runtime::ProcedureFrame& frame, const YearSum& yearSum) {
  auto at = [&frame](int line) { frame.setLine(line); };
  assign("BYEAR", byear);
  assign("EYEAR", eyear);

  // Opening and selecting the input
  at(28); tb::DBSELECTAREA(text("1"));
  at(29); tb::DBUSEAREA(Value::logical(false), Value(), text("cr"), Value(), Value(), Value::logical(false));
  at(30); tb::DBSETFILTER(expression(30, "rpy >= byear .AND. rpy <= eyear", [] {
            // .AND. stops early: the second comparison runs only when the first holds
            Value rpy = readName("RPY");
            if (!runtime::greaterEqual(rpy, readName("BYEAR"))) return Value::logical(false);
            return Value::logical(runtime::lessEqual(rpy, readName("EYEAR")));
          }), text("rpy >= byear .AND. rpy <= eyear"));
  at(31); tb::DBGOTOP();
  at(32); index::DBCREATEINDEX(text("cr"), text("upper(cr)"),
                               expression(32, "upper(cr)", [] { return upperOwned(readName("CR")); }),
                               Value());

  // Building the work table
  at(34); tb::DBSELECTAREA(text("2"));
  at(35); tb::internal::DBCREATE(text("temp"), Value(), Value(), Value::logical(false), Value());
  at(36); tb::DBAPPEND();
  at(37); tb::FIELDPUT("FIELD_NAME", text("cr"));
  at(38); tb::FIELDPUT("FIELD_LEN", number(160));
  at(39); tb::FIELDPUT("FIELD_TYPE", text("c"));
  at(40); tb::DBAPPEND();
  at(41); tb::FIELDPUT("FIELD_NAME", text("N_CR"));
  at(42); tb::FIELDPUT("FIELD_TYPE", text("n"));
  at(43); tb::FIELDPUT("FIELD_LEN", number(6));
  at(44); tb::DBAPPEND();
  at(45); tb::FIELDPUT("FIELD_NAME", text("Perc_yr"));
  at(46); tb::FIELDPUT("FIELD_TYPE", text("n"));
  at(47); tb::FIELDPUT("FIELD_LEN", number(7));
  at(48); tb::FIELDPUT("FIELD_DEC", number(2));
  at(49); tb::DBAPPEND();
  at(50); tb::FIELDPUT("FIELD_NAME", text("rpy"));
  at(51); tb::FIELDPUT("FIELD_TYPE", text("n"));
  at(52); tb::FIELDPUT("FIELD_LEN", number(5));
  at(53); tb::DBAPPEND();
  at(54); tb::FIELDPUT("FIELD_NAME", text("Perc_all"));
  at(55); tb::FIELDPUT("FIELD_TYPE", text("n"));
  at(56); tb::FIELDPUT("FIELD_LEN", number(7));
  at(57); tb::FIELDPUT("FIELD_DEC", number(2));
  at(59); tb::internal::DBCREATE(text("cr_year"), text("temp"), Value(), Value::logical(false), Value());

  // Grouping: one pass over area 1 in cr.ntx order
  at(61); tb::DBSELECTAREA(text("1"));
  for (;;) {
    at(62); if (tb::EOF_()) break;
    at(63); assign("VCR", upperOwned(readName("CR")));
    at(64); assign("VRPY", readName("RPY"));
    at(65); assign("N", number(0));
    long counted = 0;
    Value scratch;
    for (;;) {
      // vcr == upper(cr) .AND. !eof(), tested in this order
      at(66); if (!runtime::exactEqual(readName("VCR", scratch), upperOwned(readName("CR"))) || tb::EOF_()) break;
      at(67); assign("N", runtime::add(readName("N"), number(1)));
      at(68); tb::DBSKIP(number(1));
      ++counted;
    }
    at(70); tb::DBSELECTAREA(text("2"));
    at(71); tb::DBAPPEND();
    at(72); tb::FIELDPUT("CR", runtime::LOWER(readName("VCR")));
    at(73); tb::FIELDPUT("N_CR", readName("N"));
    at(74); tb::FIELDPUT("RPY", readName("VRPY"));
    at(75); tb::DBSELECTAREA(text("1"));
    // A field VCR in the input can make the group's own first record fail the
    // comparison; the group then counted nothing and the pointer would never
    // move. Moving on by one record keeps every record visited at most once.
    if (counted == 0) tb::DBSKIP(number(1));
  }

  // Share of all references
  at(78); tb::DBSELECTAREA(text("2"));
  at(79); tb::DBGOTOP();
  // The one-pass sums are taken along with this sum, which walks the table in
  // record order; the per-year pass then needs no scan of its own.
  YearSums yearSums;
  at(80); assign("VSUM", number(0));
          tb::DBEVAL(sumBlock(80, yearSum ? nullptr : &yearSums));
  at(81); tb::DBGOTOP();
  for (;;) {
    at(82); if (tb::EOF_()) break;
    at(83); storeShare("PERC_ALL");
    at(84); tb::DBSKIP(number(1));
  }

  // Share of the references of the same year
  at(86); index::DBCREATEINDEX(text("irpy"), text("rpy"), expression(86, "rpy", [] { return readName("RPY"); }),
                               Value());
  for (;;) {
    at(87); if (tb::EOF_()) break;
    at(88); assign("VRPY", readName("RPY"));
    at(89); assign("VRECNO", Value::whole(tb::RECNO()));
    at(90); assign("VSUM", number(0));
            assign("VSUM", yearSum ? yearSum(readName("VRPY")) : yearSums.sumFor(readName("VRPY")));
    at(91); tb::DBGOTO(readName("VRECNO"));
    for (;;) {
      at(92); if (!runtime::equal(readName("RPY"), readName("VRPY")) || tb::EOF_()) break;
      at(93); storeShare("PERC_YR");
      at(94); tb::DBSKIP(number(1));
    }
  }

  // Ranking and result
  at(98); index::DBCREATEINDEX(text("temp"), text("-N_CR"),
                               expression(98, "-N_CR", [] { return runtime::negate(readName("N_CR")); }), Value());
  at(99); tb::internal::DBCOPY(text("rankfreq"), {}, Block(), Block(), Value(), Value(), Value::logical(false));
  at(100); tb::DBCLOSEAREA();
  at(101); tb::FERASE(text("cr_year.dbf"));
}
// clang-format on

void runPipeline(const Value& byear, const Value& eyear, const YearSum& yearSum) {
  runtime::ProcedureFrame frame(kProcedure);
  runPipeline(byear, eyear, frame, yearSum);
}

}  // namespace rankfreq::report
