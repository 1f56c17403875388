/*
 * Opens the merge's input, looks up its fields once, refuses layouts merge cannot handle, and
 * fixes the widths and record count.
 */
#include "analysis/merge/record_layouts.h"

#include "cli/failure.h"

namespace rankfreq::analysis::merge {

using cli::Failure;

InputTable InputTable::open(const std::string& name) {
  InputTable in;
  in.name = name;
  in.table = table::Table::open(name, table::Table::Access::ReadExclusive);
  if (!in.table) throw Failure{name, 0, "the table could not be opened"};
  in.cr = in.table->field("CR");
  in.rpy = in.table->field("RPY");
  // Optional: when the field is absent the reference tests false, which is no failure.
  in.original = in.table->field("CR_ORIG");
  if (!in.cr || in.cr.field().type != 'C') throw Failure{name, 0, "no character field CR"};
  if (!in.rpy || (in.rpy.field().type != 'N' && in.rpy.field().type != 'F'))
    throw Failure{name, 0, "no numeric field RPY"};
  if (in.original && in.original.field().type != 'C') throw Failure{name, 0, "CR_ORIG is not a character field"};
  // A memo field stores in the record only a pointer into a separate file, so copying record bytes
  // would not bring its content along.
  for (const table::Field& field : in.table->fields()) {
    if (field.type == 'M' || field.type == 'P' || field.type == 'W' || field.type == 'G')
      throw Failure{name, 0, "field " + field.name + " is a memo field, which merge cannot copy"};
  }
  // CR_ORIG may differ in width from CR, hence separate textWidth and crWidth.
  in.text = in.original ? in.original : in.cr;
  in.textWidth = in.text.field().length;
  in.crWidth = in.cr.field().length;
  in.rpyWidth = in.rpy.field().length;
  in.records = in.table->recordCount();
  return in;
}

}  // namespace rankfreq::analysis::merge
