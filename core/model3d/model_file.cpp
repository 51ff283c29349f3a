// Reading a model file's message.
#include "core/model3d/model_file.h"

#include "core/render/effect.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

bool ParseModelFile(const str& fileName, const void* data, int size, QbProtoBuf::Q3dFile* file) {
  str problem;
  if (ParseMessage(data, size, file, &problem)) return true;
  LogWrite(StrPrintf("ERROR: Model file %s cannot be read: %s", fileName.CStr(), problem.CStr()));
  return false;
}

}  // namespace QB50
