// Connects the renderer to the application above it: the frame loop's device events, video modes,
// cursor and options reach the renderer through the link installed here.
#pragma once

namespace QB50 {

// Installs the renderer's link with the frame loop; the game calls it once before the engine starts.
void InstallRendererLink();

}  // namespace QB50
