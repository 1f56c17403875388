// Registration of the table drivers this engine provides.
#include <memory>

#include "table/dbf_area.h"
#include "table/memo_area.h"
#include "table/work_area.h"

namespace rankfreq::table {

void registerTableDrivers() {
  registerDriver("DBF", "", [] { return std::make_unique<DbfArea>("DBF"); });
  registerDriver("DBFFPT", "DBF", [] { return std::make_unique<MemoArea>("DBFFPT"); });
  registerDriver("DBFBLOB", "DBFFPT", [] { return std::make_unique<MemoArea>("DBFBLOB"); });
}

}  // namespace rankfreq::table
