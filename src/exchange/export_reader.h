// Reading one export file: the format is recognised from its first non-blank
// line (never from the file name), then the matching parser hands every citing
// record (and every work of the open sources) to the sink in file order. The
// first fault stops the reading with an InputError; when the content is gzip,
// the rest is inflated first, so a damaged stream is what gets reported.
//
//   Web of Science plain text   field-tagged lines, records from PT to ER
//   Web of Science tab-delimited  a header row of tags, one record per line
//   JSON (OpenAlex, Crossref, Lens)  first non-blank byte { or [
//   CSV                         RFC 4180 rows, quoted fields may span lines;
//                               the header decides: Dimensions (an `About the
//                               data:` line or a `Publication ID` cell), Lens
//                               (`Lens ID`), else Scopus
#pragma once

#include <string_view>

#include "exchange/export_record.h"
#include "exchange/line_reader.h"

namespace rankfreq::exchange {

enum class ExportFormat { PlainText, TabDelimited, ScopusCsv, Json, LensCsv, DimensionsCsv };

// Citing: every citing record (and, for the open sources, its work) goes to
// the sink. Lookup: only the works of the open sources are wanted (their own
// references are not read, so a Lens or Dimensions CSV needs no references
// column); any other export is Fault::NotAnExport.
enum class ReadMode { Citing, Lookup };

// A blank line is empty or holds only spaces.
bool isBlankLine(std::string_view line);
// Whether the line is a tag line (two characters from A-Z and 0-9, then the
// end of the line or a space).
bool isTagLine(std::string_view line);

// Reads the whole file; returns its format. A UTF-16LE file is accepted only
// in the tab-delimited format.
ExportFormat readExport(LineReader& in, RecordSink& sink, ReadMode mode = ReadMode::Citing);
// Reads the whole file in the given format, whatever its first line holds.
void readExportAs(ExportFormat format, LineReader& in, RecordSink& sink);

}  // namespace rankfreq::exchange
