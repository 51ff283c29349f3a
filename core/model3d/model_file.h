// Reading the one message of a ".q3d" model file.
#pragma once

#include "core/model3d/q3dfile.pb.h"
#include "core/runtime/str.h"

namespace QB50 {

// Parses size bytes as one whole Q3dFile (zero bytes are an empty file). Unknown fields, out-of-range enum
// values and unpacked elements of packed fields are not errors. Malformed data, messages nested deeper than
// 64 levels, data after the message's end or a missing required field anywhere fail the whole file, with
// one log line naming fileName and what was wrong.
bool ParseModelFile(const str& fileName, const void* data, int size, QbProtoBuf::Q3dFile* file);

// The first value of the file's geometry, skins, skeletons, animations and cameras that is not a finite number,
// named by where it is ("mesh \"box\" vertex 3"); empty when every value is finite.
str FindNonFiniteValue(const QbProtoBuf::Q3dFile& file);

}  // namespace QB50
