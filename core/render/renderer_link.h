// Connects the renderer to the platform layer below it: the frame loop's device events, video modes,
// cursor and options reach the renderer through the link installed here.
#pragma once

namespace QB50 {

// Installs the renderer's link with the frame loop; the game calls it once before the engine starts.
void InstallRendererLink();

// The stand-in picture until windows draw: fills and blended quads of several colours on the cleared
// frame. Opens its own frame when none is open.
void DrawTestPattern();

}  // namespace QB50
