// The renderer's stand-in picture, drawn until windows draw: fills and blended quads of several colours.
#pragma once

namespace QB50 {

// Fills and blended quads of several colours on the cleared frame. Opens its own frame when none is open.
void DrawTestPattern();

}  // namespace QB50
