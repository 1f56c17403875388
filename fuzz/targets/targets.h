// Entry functions of the fuzz targets. Each takes arbitrary bytes and runs them
// through one input path of the program; it must neither crash, hang nor leak
// whatever the bytes are. The same functions serve the libFuzzer build and the
// corpus replay of the normal test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rankfreq::fuzz {

// The bytes as a DBF file: open it, read every field of every record.
void dbfTable(const uint8_t* data, size_t size);
// The bytes as an NTX file of a fixed small table: add it to the order list,
// walk the order forward and backward, seek a few keys.
void ntxOrder(const uint8_t* data, size_t size);
// The bytes as terminal input: decode key after key.
void keyDecoder(const uint8_t* data, size_t size);
// The bytes as a colour string.
void colorString(const uint8_t* data, size_t size);
// The bytes as the text VAL converts.
void valText(const uint8_t* data, size_t size);
// The bytes as a citation export, read by one parser of crtool import.
void wosPlainText(const uint8_t* data, size_t size);
void wosTabDelimited(const uint8_t* data, size_t size);
void scopusCsv(const uint8_t* data, size_t size);
// The bytes as an export of the open sources (JSON, Lens or Dimensions CSV),
// recognised from the content, read for citing records and for lookup works.
void openSources(const uint8_t* data, size_t size);
// The bytes as the deflate data of a gzip file, read as an export.
void gzipInput(const uint8_t* data, size_t size);
// The bytes as two cited references (split at the first line end): parsed,
// blocked and judged as a pair, as crtool merge does.
void referenceParser(const uint8_t* data, size_t size);

struct Target {
  std::string_view name;  // also the corpus folder name
  void (*entry)(const uint8_t*, size_t);
};
inline constexpr Target kTargets[] = {
    {"dbf_table", dbfTable},       {"ntx_order", ntxOrder}, {"key_decoder", keyDecoder},
    {"color_string", colorString}, {"val_text", valText},
    {"wos_plain_text", wosPlainText}, {"wos_tab_delimited", wosTabDelimited},
    {"scopus_csv", scopusCsv},
    {"reference_parser", referenceParser},
    {"open_sources", openSources},   {"gzip_input", gzipInput},
};

// Stops the process loudly: a broken invariant found by a target.
[[noreturn]] void fail(const char* what);

}  // namespace rankfreq::fuzz
