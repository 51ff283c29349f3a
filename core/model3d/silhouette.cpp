// Silhouette shared buffers (start-up subset) and the message library's shutdown.
#include "core/model3d/silhouette.h"

#include <google/protobuf/message_lite.h>

namespace QB50 {

void TSilhouette::FreeSharedEdgeBuffers() {}

void ShutdownModelMessages() { google::protobuf::ShutdownProtobufLibrary(); }

}  // namespace QB50
