// The in-memory window and the scripted message source (headless runs and tests).
#include "platform/window.h"

#include <cstring>

namespace Platform {

void MemoryWindow::Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) {
  ++presents_;
  // Null pixels still count as a present and leave a zeroed frame of the requested size.
  frame_.assign(std::size_t(width) * std::size_t(height > 0 ? height : 0), 0);
  if (!pixels || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    // The pitch is in bytes and may exceed the row: with width 2 and pitch 16, row 1 starts at
    // byte 16 but lands at frame_[2].
    const auto* row = reinterpret_cast<const std::uint8_t*>(pixels) + std::size_t(y) * std::size_t(pitchBytes);
    std::memcpy(&frame_[std::size_t(y) * std::size_t(width)], row, std::size_t(width) * 4);
  }
}

void ScriptedMessageSource::Push(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, unsigned held) {
  WindowMessage m;
  // Equals MemoryWindow's default handle.
  m.window = 1;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  m.held = held;
  queue_.push_back(m);
}

bool ScriptedMessageSource::PeekMessage(WindowMessage& msg, bool remove) {
  // Runs before the second check, so a message the callback pushes is returned by this same call.
  if (queue_.empty() && onEmpty) onEmpty();
  if (queue_.empty()) return false;
  msg = queue_.front();
  if (remove) queue_.pop_front();
  return true;
}

}  // namespace Platform
