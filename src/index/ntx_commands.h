// Program-level index commands on the current work area. Each pushes a
// procedure frame with its own name at line 0 and raises DBCMD 35
// "Workarea not in use" (2001) on an empty area.
#pragma once

#include "runtime/block.h"
#include "runtime/value.h"

namespace rankfreq::index {

// Creates an order: calls ORDCREATE(file, nil, keyText, key, unique).
void DBCREATEINDEX(const runtime::Value& fileName, const runtime::Value& keyText, const runtime::Block& key,
                   const runtime::Value& unique = runtime::Value());
// The unique flag is the argument when logical, else the UNIQUE setting.
// Raises DBCMD 1 "Argument error" (1006) without file and order name or
// without a key text.
void ORDCREATE(const runtime::Value& fileName, const runtime::Value& orderName, const runtime::Value& keyText,
               const runtime::Block& key, const runtime::Value& unique = runtime::Value());
void ORDLISTADD(const runtime::Value& fileName);
void ORDLISTCLEAR();
void ORDLISTREBUILD();
// Returns the previous controlling order's name; selects by number or name.
std::string ORDSETFOCUS(const runtime::Value& order = runtime::Value(),
                        const runtime::Value& bagName = runtime::Value());
// Seek: true when found.
bool DBSEEK(const runtime::Value& key, const runtime::Value& softSeek = runtime::Value(),
            const runtime::Value& findLast = runtime::Value());

inline void DBSETINDEX(const runtime::Value& fileName) { ORDLISTADD(fileName); }
inline void DBCLEARINDEX() { ORDLISTCLEAR(); }
inline void DBREINDEX() { ORDLISTREBUILD(); }

}  // namespace rankfreq::index
