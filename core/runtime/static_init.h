// Engine globals with fixed values that exist before the game's entry point and live until after it returns:
// the default Lua module path, the 3D identity and zero constants and the sound streaming's scratch buffer.
//
// They are built in the order declared here and destroyed in reverse, all from constants and the heap alone, so
// no global relies on another. Globals of other subsystems are defined next to their owners, each as a
// function-local static ("construct on first use") wherever a user might reach it during static
// initialisation or exit:
//   - the log state (core/runtime/log.cpp) and the application timer source (core/runtime/clock.cpp);
//   - the settings store (core/runtime/settings.cpp), never destroyed, so it outlives the frame loop's
//     framework state whose shutdown still writes a setting at exit;
//   - hooks for later subsystems: the game-state handler list and the portal clock handle (services); the
//     window class name and the asset-root copy (entry point); the preferences database's string, the data-folder
//     strings, the file map, the file layer's list, the mounted-archive list, the asset-name separators and the
//     loader's "gfxnull" option name (resources); the sprites' hit-test target, the draw cache's zero vectors
//     and the null-texture handle (render); the Ogg decoder builder, the close-hook map and the sound decoder map
//     (sound); the model message registrations (model3d).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

// package.path of every script host's Lua state, and the search path of scripts compiled without one.
extern const str DefaultPackagePath;

extern const TMat4 IdentityMat4;
extern const TVec3 ZeroVec3;

// One whole streaming buffer; a stream refill decodes at most its first half into it. Only the sound thread
// uses it, one refill at a time. Null when the block could not be allocated at start-up: the sound back end
// must then refill with silence.
constexpr size_t kSoundScratchBufferSize = 0x80000;
extern const std::unique_ptr<uint8_t[]> SoundScratchBuffer;

extern const TVec4 ZeroVec4;
// The lowest finite float in every component: the "no pose yet" mark of bones.
extern const TVec4 LowestVec4;

}  // namespace QB50
