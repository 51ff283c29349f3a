// The renderer the drawing fuzz targets draw with: the recording device at 320 x 240, made on first use.
#pragma once

#include "core/render/renderer.h"

// The shared renderer, with the device's recorded calls cleared.
QB50::TRenderer* RecordingRenderer();
