// Definitions of the engine's fixed-value globals, in their construction order (destruction runs in reverse).
#include "core/runtime/static_init.h"

#include <limits>
#include <new>

namespace QB50 {

const str DefaultPackagePath("?.lua;scripts/?.lua;../?.lua;../../?.lua");

const TMat4 IdentityMat4;
const TVec3 ZeroVec3(0, 0, 0);

const std::unique_ptr<uint8_t[]> SoundScratchBuffer(new (std::nothrow) uint8_t[kSoundScratchBufferSize]);

const TVec4 ZeroVec4(0, 0, 0, 0);
const TVec4 LowestVec4(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                       std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest());

}  // namespace QB50
