// The I/O floor's file layer under the names the table engine uses.
//
// Tables, memo files, their record caches and write batches work on
// io::File and its modes throughout; the engine (and the drivers built on
// it) names them without the floor's prefix. Nothing is added here: every
// name is the io one.
#pragma once

#include "io/file_io.h"

namespace rankfreq::table {

using io::baseName;
using io::deleteFile;
using io::File;
using io::FileAccess;
using io::FileCreation;
using io::FileSharing;
using io::lastFileError;
using io::LockKind;
using io::NameRules;
using io::OpenMode;
using io::resolveFileName;
using io::setLastFileError;
using io::withExtension;
using io::hasExtension;

}  // namespace rankfreq::table
