// `crtool csv`: a table as CSV on standard output. The first line holds the
// field names; a value is quoted only when it holds a comma, a double quote,
// CR or LF (inner quotes doubled); every line ends in CR LF. Character values
// lose their trailing spaces, bytes pass unchanged; N and F values are their
// stored text trimmed; L gives T or F; D its eight digits; blanks give empty
// values. Deleted records are left out. The table is opened shared and
// read-only, so a running program may keep it open.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace rankfreq::exchange {

// Appends `value` to `line` as one CSV field.
void appendCsvField(std::string& line, std::string_view value);

// Writes the table to `out`; throws a cli::Failure for every fault.
void exportCsv(const std::string& tableName, std::FILE* out);

}  // namespace rankfreq::exchange
