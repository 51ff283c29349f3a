// The engine window base and the root screen window. Only what the engine's start-up needs today: a window
// has a rectangle and an id; the window tree, drawing and events come with the window system.
#pragma once

#include <cstdint>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TWindow {
 public:
  TWindow();
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  virtual const char* GetClassName() const { return "TWindow"; }

  void SetSize(int width, int height);
  const TRect& GetWindowRect() const { return rect_; }
  // The 32-bit id as "%8x" (eight characters, space-padded).
  str GetIdString() const;
  uint32_t GetId() const { return id_; }
  const str& GetName() const { return name_; }

 protected:
  str name_;

 private:
  TRect rect_;
  uint32_t id_;
};

// The root of the window tree: the whole game screen.
class TScreen : public TWindow {
 public:
  TScreen();
  const char* GetClassName() const override { return "TScreen"; }
};

}  // namespace QB50
