#include "cli/table_output.h"

#include <cerrno>
#include <memory>

#include "cli/failure.h"
#include "cli/output_target.h"
#include "runtime/settings.h"
#include "runtime/value.h"

namespace rankfreq::cli {

namespace {

// The engine adds ".dbf" to a name without an extension; the name of an
// unnamed file (its descriptor's) has none and must be taken as it is.
class NoDefaultExtension {
 public:
  NoDefaultExtension() : previous_(runtime::settings().set(runtime::SET_DEFEXTENSION)) {
    runtime::settings().set(runtime::SET_DEFEXTENSION, runtime::Value::logical(false));
  }
  ~NoDefaultExtension() { runtime::settings().set(runtime::SET_DEFEXTENSION, previous_); }

 private:
  runtime::Value previous_;
};

}  // namespace

TableOutput::TableOutput(const std::string& output)
    : output_(output), temporary_(output, ".dbf", examineOutput(output).place) {}

void TableOutput::write(const std::vector<table::FieldSpec>& fields, const std::function<void(table::Table&)>& fill) {
  try {
    std::unique_ptr<table::Table> out;
    {
      NoDefaultExtension asNamed;
      out = table::Table::create(temporary_.path(), fields);
    }
    if (!out) throw Failure{output_, 0, "the table could not be created"};
    fill(*out);
    // The rename that follows must never put a table in place whose bytes
    // are not on the disk yet.
    if (!out->commit()) throw Failure{output_, 0, systemReason(errno)};
    if (!out->close()) throw Failure{output_, 0, "the table could not be written"};
  } catch (Failure& failure) {
    if (failure.file == temporary_.path()) failure.file = output_;
    throw;
  }
}

void TableOutput::renameIntoPlace() { temporary_.renameIntoPlace(); }

}  // namespace rankfreq::cli
