// Start-up installation of the 3D layer: the maker that builds lit, toon and inking effects from effect
// messages, and the asset creators for ".q3d" and ".dae" files.
#pragma once

namespace QB50 {

void InstallModelAssets();

}  // namespace QB50
