// The works of the JSON sources, one parsed object at a time: which source a
// work object is, its citing record (identifier, year, DOI, references) and
// the reference text it is cited by, built by its source's rule.
//
//   source    UT (id key)               PY                         DOI                   references
//   OpenAlex  id without the URL (W...)  publication_year           doi                   referenced_works
//   Crossref  DOI (none)                issued.date-parts[0][0],    DOI                   reference[] objects
//                                       else published.date-parts[0][0]
//   Lens      lens_id (lens:...)        year_published             external_ids type doi references[].lens_id
//
// Where a field is taken "else" another, the other is taken when the first is
// absent, null, "" or [].
#pragma once

#include <simdjson.h>

#include <string>

#include "exchange/export_reader.h"
#include "exchange/export_record.h"

namespace rankfreq::exchange {

enum class WorkKind { None, OpenAlex, Lens, Crossref };

WorkKind classifyWork(simdjson::dom::object work);

class JsonWorks {
 public:
  JsonWorks(RecordSink& sink, ReadMode mode) : sink_(sink), mode_(mode) {}

  // Hands the work to the sink, and in citing mode its record after it.
  void take(WorkKind kind, simdjson::dom::object work, long line);

 private:
  void openAlex(simdjson::dom::object work, long line);
  void crossref(simdjson::dom::object work, long line);
  void lens(simdjson::dom::object work, long line);
  void crossrefReference(simdjson::dom::object reference);
  // Hands the work (text_ built) to the sink; in citing mode starts its
  // record and returns true.
  bool emitWork(std::string_view idKey, std::string_view identifier, std::string_view doi, int year, long line);

  RecordSink& sink_;
  ReadMode mode_;
  CitingRecord record_;
  std::string text_, key_, scratch_;
};

}  // namespace rankfreq::exchange
