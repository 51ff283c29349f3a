// PNG writing for back-buffer pictures (the developer's screenshot switch) and the demo-image tool, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Encodes 32-bit pixels (bytes B, G, R, A per pixel, rows top to bottom, pitch in bytes) as a PNG.
// withAlpha false writes RGB (a back buffer's alpha is not meaningful). Empty on bad arguments.
std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, int pitchBytes,
                                    bool withAlpha);

// EncodePng written to a file; false when it cannot be encoded or written.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height, int pitchBytes,
              bool withAlpha);

}  // namespace Platform
