// The silhouette builder's shared edge buffers, which the application frees first at shutdown, and the
// shutdown of the message library the model format is read with.
#pragma once

namespace QB50 {

class TSilhouette {
 public:
  // Frees and zeroes the two shared edge-vertex arrays (none are made until the 3D layer exists).
  static void FreeSharedEdgeBuffers();
};

// Shuts the protocol-buffer library down (after the application object is gone).
void ShutdownModelMessages();

}  // namespace QB50
