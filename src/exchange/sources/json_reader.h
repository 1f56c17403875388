// The JSON exports of the open sources. The content is a sequence of JSON
// values separated by blanks (one document, JSON Lines, or documents one
// after another); each value is
//   an OpenAlex page      {"meta":..., "results":[work, ...]}
//   a Crossref envelope   {"message-type":"work-list", "message":{"items":[work, ...]}}
//                         {"message-type":"work", "message":work}
//   a Lens envelope       {"data":[work, ...]}
//   an array of works, or one work.
// Each work is classified by itself: an `id` starting with
// https://openalex.org/W is OpenAlex, else a `lens_id` Lens, else a `DOI`
// Crossref, else Fault::WorkWithoutId at the line where it starts. A value
// the parser cannot take is Fault::NotValidJson at the line of the first byte
// it cannot take (its last line when the content ends inside it); a value
// longer than the record limit is Fault::RecordTooLong at its first line.
//
// Works reach the sink's work() in the order met, the citing records (not in
// lookup mode) right after their work. A work's line is where its object
// starts.
#pragma once

#include "exchange/export_reader.h"

namespace rankfreq::exchange {

// Reads the content from `in`, whose next line (put back) holds the first
// non-blank byte.
void readJson(LineReader& in, RecordSink& sink, ReadMode mode);

}  // namespace rankfreq::exchange
