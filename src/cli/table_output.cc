#include "cli/table_output.h"

#include <cerrno>
#include <memory>

#include "cli/failure.h"

namespace rankfreq::cli {

TableOutput::TableOutput(const std::string& output) : output_(output), temporary_(output) {}

void TableOutput::write(const std::vector<table::FieldSpec>& fields, const std::function<void(table::Table&)>& fill) {
  try {
    const std::unique_ptr<table::Table> out = table::Table::create(temporary_.path(), fields);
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
