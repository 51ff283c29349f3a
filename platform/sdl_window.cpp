// The SDL2 game window and its message pump.
#include "platform/sdl_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_audio.h"

namespace Platform {

namespace {
bool gVideoStarted = false;
}

bool HasDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

bool StartVideo(bool headless, std::string& error) {
  if (gVideoStarted) return true;
  // Closing the window is the engine's decision (a close event the game answers), never SDL's.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!HasDisplay()) {
    if (!headless) {
      error = "No display found: neither DISPLAY nor WAYLAND_DISPLAY is set. This program needs a display; "
              "for a run without one, start it with --frames N --screenshot PATH.";
      return false;
    }
    for (const char* driver : {"offscreen", "dummy"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0) {
        gVideoStarted = true;
        return true;
      }
    }
    error = std::string("Cannot start the headless video driver: ") + SDL_GetError();
    return false;
  }
  WatchDisplayStartUp();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    error = std::string("Cannot open the display: ") + SDL_GetError();
    return false;
  }
  gVideoStarted = true;
  return true;
}

void StopVideo() {
  if (!gVideoStarted) return;
  // Without its display SDL's video cannot end (it would close the windows and wait for the answers): it is left
  // to the process's end.
  if (IsDisplayLost()) return;
  EndSteppedSoundWaits();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
  // SDL's own helpers (the session bus among them) are released only by a full quit.
  SDL_Quit();
  gVideoStarted = false;
}

bool IsVideoHeadless() {
  const char* d = gVideoStarted ? SDL_GetCurrentVideoDriver() : nullptr;
  return !d || std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0;
}

void GetDesktopSize(int& width, int& height) {
  SDL_DisplayMode mode;
  if (gVideoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    width = mode.w;
    height = mode.h;
  } else {
    width = 1024;
    height = 768;
  }
}

int GetDisplayRefreshRate() {
  SDL_DisplayMode mode;
  if (gVideoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 0;
}

SDL_Rect FitPicture(int outerW, int outerH, int pictureW, int pictureH) {
  SDL_Rect r{0, 0, outerW, outerH};
  if (outerW <= 0 || outerH <= 0 || pictureW <= 0 || pictureH <= 0) return r;
  if (std::int64_t(outerW) * pictureH <= std::int64_t(outerH) * pictureW) {
    r.h = int(std::int64_t(pictureH) * outerW / pictureW);  // as wide as the area: bars above and below
  } else {
    r.w = int(std::int64_t(pictureW) * outerH / pictureH);  // as high as the area: bars left and right
  }
  r.x = (outerW - r.w) / 2;
  r.y = (outerH - r.h) / 2;
  return r;
}

SDL_Rect PlaceWindow(const SDL_Rect& usable, const WindowFrame& frame, int clientW, int clientH) {
  SDL_Rect r{usable.x, usable.y, clientW, clientH};
  if (usable.w <= 0 || usable.h <= 0 || clientW <= 0 || clientH <= 0) return r;
  const int roomW = usable.w - frame.left - frame.right, roomH = usable.h - frame.top - frame.bottom;
  if (roomW <= 0 || roomH <= 0) return r;
  if (clientW > roomW || clientH > roomH) {
    const SDL_Rect fitted = FitPicture(roomW, roomH, clientW, clientH);
    r.w = fitted.w > 0 ? fitted.w : 1;
    r.h = fitted.h > 0 ? fitted.h : 1;
  }
  r.x = usable.x + frame.left + (roomW - r.w) / 2;
  r.y = usable.y + frame.top + (roomH - r.h) / 2;
  return r;
}

bool ShownPicture::SameAsBefore(const std::uint32_t* pixels, int width, int height, int pitchBytes,
                               SDL_Rect* changed) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::size_t rowPixels = std::size_t(width);
  const auto row = [&](int y) {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                   std::ptrdiff_t(y) * pitchBytes);
  };
  const auto kept = [&](int y) { return shown_.data() + rowPixels * std::size_t(y); };
  const auto same = [&](int y) { return std::memcmp(row(y), kept(y), rowPixels * 4) == 0; };
  const bool sameSize = width == width_ && height == height_ && shown_.size() == rowPixels * std::size_t(height);
  SDL_Rect part{0, 0, width, height};
  if (sameSize && !redraw_) {
    int top = 0;
    while (top < height && same(top)) ++top;
    if (top == height) return true;
    int bottom = height - 1;
    while (bottom > top && same(bottom)) --bottom;
    // Only rows that differ can move the left and right edges, and only by the pixels outside them so far.
    int left = width, right = 0;
    for (int y = top; y <= bottom; ++y) {
      const std::uint32_t* a = row(y);
      const std::uint32_t* b = kept(y);
      int x = 0;
      while (x < left && a[x] == b[x]) ++x;
      left = std::min(left, x);
      x = width;
      while (x > right && a[x - 1] == b[x - 1]) --x;
      right = std::max(right, x);
    }
    part = SDL_Rect{left, top, right - left, bottom - top + 1};
  } else if (!sameSize) {
    shown_.assign(rowPixels * std::size_t(height), 0);
    width_ = width;
    height_ = height;
  }
  for (int y = part.y; y < part.y + part.h; ++y) {
    std::memcpy(kept(y) + part.x, row(y) + part.x, std::size_t(part.w) * 4);
  }
  redraw_ = false;
  if (changed) *changed = part;
  return false;
}

void PictureScale::Set(int sw, int sh, int dw, int dh) {
  if (sw == srcW && sh == srcH && dw == dstW && dh == dstH) return;
  srcW = sw;
  srcH = sh;
  dstW = dw;
  dstH = dh;
  // Target pixel i has its centre at i + 0.5, which lies over source pixel floor((i + 0.5) * src / dst). A
  // centre exactly on the edge between two source pixels takes the one before it, as Mesa's rasterisers do
  // (their sampling positions come out a hair short), so the picture is the one their renderer showed.
  const auto fill = [](std::vector<int>& map, int src, int dst) {
    map.resize(std::size_t(std::max(dst, 0)));
    for (int i = 0; i < dst; ++i) {
      map[std::size_t(i)] = int(((2 * std::int64_t(i) + 1) * src - 1) / (2 * std::int64_t(dst)));
    }
  };
  fill(column, srcW, dstW);
  fill(row, srcH, dstH);
}

namespace {
// The target indices whose source index lies in [from, to) of a mapping that never goes down.
void TargetsOf(const std::vector<int>& map, int from, int to, int& first, int& last) {
  first = int(std::lower_bound(map.begin(), map.end(), from) - map.begin());
  last = int(std::lower_bound(map.begin() + first, map.end(), to) - map.begin());
}
}  // namespace

void PictureScale::ColumnsOf(int from, int to, int& first, int& last) const { TargetsOf(column, from, to, first, last); }
void PictureScale::RowsOf(int from, int to, int& first, int& last) const { TargetsOf(row, from, to, first, last); }

SDL_Rect DrawScaledPart(std::uint32_t* dst, int dstPitchBytes, const SDL_Rect& target, const PictureScale& scale,
                        const std::uint32_t* src, int srcPitchBytes, const SDL_Rect& part) {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  scale.ColumnsOf(part.x, part.x + part.w, x0, x1);
  scale.RowsOf(part.y, part.y + part.h, y0, y1);
  if (x0 >= x1 || y0 >= y1) return SDL_Rect{target.x, target.y, 0, 0};
  const auto dstRow = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) +
                                            std::ptrdiff_t(target.y + y) * dstPitchBytes) + target.x;
  };
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* out = dstRow(y);
    const int sy = scale.row[std::size_t(y)];
    // Target rows over the same source row are the same: the one before is copied.
    if (y > y0 && scale.row[std::size_t(y - 1)] == sy) {
      std::memcpy(out + x0, dstRow(y - 1) + x0, std::size_t(x1 - x0) * 4);
      continue;
    }
    const std::uint32_t* in = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(src) +
                                                                     std::ptrdiff_t(sy) * srcPitchBytes);
    // The back buffer's alpha is no part of the picture: the window shows it opaque.
    for (int x = x0; x < x1; ++x) out[x] = in[scale.column[std::size_t(x)]] | 0xFF000000u;
  }
  return SDL_Rect{target.x + x0, target.y + y0, x1 - x0, y1 - y0};
}

namespace {
// True when a renderer has no graphics hardware behind it: SDL's own software renderer, or OpenGL on one of
// Mesa's software rasterisers (as on a virtual display such as Xvfb, or a remote one). Such a renderer draws
// the whole window on the processor for every picture.
bool RendererIsSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is the current one once it is made.
  using GetStringFn = const unsigned char* (*)(unsigned name);
  const auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned kGlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, soft)) return true;
  }
  return false;
}
}  // namespace

SdlWindow::~SdlWindow() {
  if (!Usable()) return;  // a window lost with its display is left as it is
  if (captured_) SDL_CaptureMouse(SDL_FALSE);
  SetCursorImage(nullptr, 0, 0, 0, 0);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool SdlWindow::Create(const std::string& title, int clientWidth, int clientHeight, std::string& error) {
  if (window_) return true;
  // No maximise and no resizing by the user: the game decides its size.
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                             clientHeight, SDL_WINDOW_SHOWN);
  if (!window_) {
    error = std::string("Cannot create the game window: ") + SDL_GetError();
    return false;
  }
  backW_ = clientWidth;
  backH_ = clientHeight;
  if (!IsVideoHeadless()) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // Without graphics hardware the window's own surface shows the picture for a fraction of the cost; where
    // the window has none (SDL's Wayland driver), a renderer does after all.
    if (!renderer_ || RendererIsSoftware(renderer_)) {
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      if (!UseWindowSurface()) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      }
    }
  }
  translator_.mapPoint = [this](int& x, int& y) { WindowToBackBuffer(x, y); };
  if (!IsVideoHeadless()) WatchDisplayOf(window_);
  return true;
}

std::string SdlWindow::LostReason() const {
  if (!window_ || !IsDisplayLost()) return std::string();
  return DisplayLostReason();
}

WindowHandle SdlWindow::GetHandle() const { return window_ ? WindowHandle(SDL_GetWindowID(window_)) : 0; }

void SdlWindow::SetTitle(const std::string& title) {
  if (Usable()) SDL_SetWindowTitle(window_, title.c_str());
}

bool SdlWindow::SetFullscreen(bool fullscreen) {
  if (!Usable()) return false;
  RedrawAll();
  return SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool SdlWindow::IsFullscreen() const {
  return Usable() && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlWindow::SetClientSize(int width, int height) {
  if (!Usable()) return;
  RedrawAll();
  if (!IsFullscreen()) {
    // A window on a desktop lies wholly on the usable part of the display it is on; the headless drivers
    // have no desktop to fit.
    SDL_Rect usable{0, 0, 0, 0};
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    if (!IsVideoHeadless() && SDL_GetDisplayUsableBounds(display, &usable) != 0 &&
        SDL_GetDisplayBounds(display, &usable) != 0) {
      usable = SDL_Rect{0, 0, 0, 0};
    }
    WindowFrame frame;
    // Unknown until the window manager has framed the window; then the client area alone is fitted.
    if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) frame = {};
    const SDL_Rect placed = PlaceWindow(usable, frame, width, height);
    SDL_SetWindowSize(window_, placed.w, placed.h);
    if (usable.w > 0 && usable.h > 0) SDL_SetWindowPosition(window_, placed.x, placed.y);
  }
  // Without a display nobody moves the pointer: it rests at the centre, where a player's would start.
  if (IsVideoHeadless()) SDL_WarpMouseInWindow(window_, width / 2, height / 2);
}

void SdlWindow::GetClientSize(int& width, int& height) const {
  width = backW_;
  height = backH_;
  if (Usable()) SDL_GetWindowSize(window_, &width, &height);
}

void SdlWindow::SetBackBufferSize(int width, int height) {
  RedrawAll();
  backW_ = width > 0 ? width : 1;
  backH_ = height > 0 ? height : 1;
}

void SdlWindow::WindowToBackBuffer(int& x, int& y) const {
  int w = 0, h = 0;
  GetClientSize(w, h);
  // The back buffer is shown in the fitted rectangle of the client area (see Present); positions map back
  // through the same scale. Positions over the bars lie outside the back buffer, as they would outside a
  // window.
  const SDL_Rect r = FitPicture(w, h, backW_, backH_);
  if (r.w <= 0 || r.h <= 0) return;
  x = int(std::floor(double(x - r.x) * backW_ / r.w));
  y = int(std::floor(double(y - r.y) * backH_ / r.h));
}

void SdlWindow::GetCursorPosition(int& x, int& y) const {
  x = y = 0;
  if (!Usable()) return;
  // The headless drivers have no desktop: their one pointer position is the window's.
  if (SDL_GetMouseFocus() == window_ || IsVideoHeadless()) {
    SDL_GetMouseState(&x, &y);
  } else {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    x = gx - wx;
    y = gy - wy;
  }
  WindowToBackBuffer(x, y);
}

void SdlWindow::SetCapture(bool capture) {
  if (capture == captured_ || !Usable()) return;
  captured_ = capture;
  SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::ShowCursor(bool shown) {
  if (Usable()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SdlWindow::SetCursorImage(const std::uint32_t* pixels, int width, int height, int hotX, int hotY) {
  if (!Usable()) return;
  SDL_Cursor* made = nullptr;
  if (pixels && width > 0 && height > 0) {
    // ARGB8888 words are the B, G, R, A bytes of engine pixels on a little-endian machine. SDL copies them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
      made = SDL_CreateColorCursor(surface, hotX, hotY);
      SDL_FreeSurface(surface);
    }
  }
  // SDL keeps the cursor in use alive, so the new one goes in before the old one is freed.
  SDL_SetCursor(made ? made : SDL_GetDefaultCursor());
  if (cursor_) SDL_FreeCursor(cursor_);
  cursor_ = made;
}

void SdlWindow::SetFocus() {
  if (Usable()) SDL_SetWindowInputFocus(window_);
}

bool SdlWindow::IsForeground() const {
  // The headless drivers have no desktop and give no window the input focus: their one window is in front.
  if (window_ && IsVideoHeadless()) return true;
  return Usable() && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SdlWindow::SetGrab(bool confinePointer, bool takeShortcutKeys) {
  if (!Usable()) return;
  SDL_SetWindowMouseGrab(window_, confinePointer ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowKeyboardGrab(window_, takeShortcutKeys ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::BringToFront() {
  if (!Usable()) return;
  SDL_ShowWindow(window_);
  SDL_RestoreWindow(window_);
  SDL_RaiseWindow(window_);
}

bool SdlWindow::TrackHover() { return translator_.RequestHover(SDL_GetTicks()); }
bool SdlWindow::TrackLeave() { return translator_.RequestLeave(); }

void SdlWindow::StartTimer(unsigned id, unsigned periodMs) {
  timerOn_ = true;
  timerId_ = id;
  timerPeriod_ = periodMs ? periodMs : 1;
  timerDue_ = SDL_GetTicks() + timerPeriod_;
}

bool SdlWindow::UseWindowSurface() {
  if (!Usable()) return false;
  if (surfacePresent_) return true;
  // SDL would otherwise put a renderer behind the surface when it can make one, which is what this avoids.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(window_)) return false;
  surfacePresent_ = true;
  RedrawAll();
  return true;
}

void SdlWindow::Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) {
  if (!Usable() || !pixels || width <= 0 || height <= 0) return;
  if (surfacePresent_) {
    PresentToSurface(pixels, width, height, pitchBytes);
    return;
  }
  if (!renderer_) return;
  // A picture like the one on screen is not handed over again: without graphics hardware (a virtual display,
  // a remote one) showing a picture costs more than drawing it. Window events draw the window again.
  SDL_Rect changed;
  if (shown_.SameAsBefore(pixels, width, height, pitchBytes, &changed)) return;
  if (!texture_ || textureW_ != width || textureH_ != height) {
    if (texture_) SDL_DestroyTexture(texture_);
    // ARGB8888 words are the B, G, R, A bytes of the device's back buffer on a little-endian machine.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    textureW_ = width;
    textureH_ = height;
    changed = SDL_Rect{0, 0, width, height};
    if (!texture_) {
      RedrawAll();
      return;
    }
  }
  // The texture keeps the rest of the picture: only the part that changed is sent.
  const std::uint32_t* first = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const std::uint8_t*>(pixels) + std::ptrdiff_t(changed.y) * pitchBytes) + changed.x;
  SDL_UpdateTexture(texture_, &changed, first, pitchBytes);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // The renderer's output counts pixels, which on a scaled desktop are not the window's points.
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0) GetClientSize(outW, outH);
  const SDL_Rect target = FitPicture(outW, outH, backW_, backH_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void SdlWindow::PresentToSurface(const std::uint32_t* pixels, int width, int height, int pitchBytes) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  // A new surface (the window changed its size) holds nothing yet.
  if (surface != surface_ || surface->w != surfaceW_ || surface->h != surfaceH_) {
    surface_ = surface;
    surfaceW_ = surface->w;
    surfaceH_ = surface->h;
    RedrawAll();
  }
  SDL_Rect changed;
  if (shown_.SameAsBefore(pixels, width, height, pitchBytes, &changed)) return;
  const SDL_Rect target = FitPicture(surface->w, surface->h, backW_, backH_);
  scale_.Set(width, height, target.w, target.h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
    RedrawAll();
    return;
  }
  const bool whole = redrawAll_;
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the bars
  SDL_Rect drawn;
  const Uint32 format = surface->format->format;
  if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
    drawn = DrawScaledPart(static_cast<std::uint32_t*>(surface->pixels), surface->pitch, target, scale_, pixels,
                           pitchBytes, changed);
  } else {
    // Another pixel format (a 16-bit display): scaled into ARGB8888 first, then converted into the surface.
    const SDL_Rect local{0, 0, target.w, target.h};
    scratch_.resize(std::size_t(target.w) * std::size_t(target.h));
    drawn = DrawScaledPart(scratch_.data(), target.w * 4, local, scale_, pixels, pitchBytes, changed);
    if (drawn.w > 0 && drawn.h > 0) {
      const std::uint32_t* from = scratch_.data() + std::size_t(drawn.y) * std::size_t(target.w) + std::size_t(drawn.x);
      auto* to = static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(target.y + drawn.y) * surface->pitch +
                 std::ptrdiff_t(target.x + drawn.x) * surface->format->BytesPerPixel;
      SDL_ConvertPixels(drawn.w, drawn.h, SDL_PIXELFORMAT_ARGB8888, from, target.w * 4, format, to, surface->pitch);
    }
    drawn.x += target.x;
    drawn.y += target.y;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  redrawAll_ = false;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (drawn.w > 0 && drawn.h > 0) {
    SDL_UpdateWindowSurfaceRects(window_, &drawn, 1);
  }
}

bool SdlWindow::PeekMessage(WindowMessage& msg, bool remove) {
  if (pending_.empty() && Usable()) {
    // The pass's messages are gathered in a vector kept from pass to pass (left empty after each).
    std::vector<WindowMessage>& out = gathered_;
    SDL_Event e;
    const Uint32 mine = window_ ? SDL_GetWindowID(window_) : 0;
    while (SDL_PollEvent(&e)) {
      // Events of other windows (none exist today) are not ours.
      if (e.type == SDL_WINDOWEVENT && e.window.windowID != mine) continue;
      // Shown, exposed, moved, resized, a renderer that lost its textures: the window is drawn afresh.
      if (e.type == SDL_WINDOWEVENT || e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET)
        RedrawAll();
      translator_.Translate(e, GetHandle(), out);
    }
    if (out.empty()) translator_.Poll(SDL_GetTicks(), GetHandle(), out);
    // Timer messages are the lowest priority: made only when nothing else waits, one at a time.
    if (out.empty() && timerOn_ && Sint32(SDL_GetTicks() - timerDue_) >= 0) {
      WindowMessage t;
      t.window = GetHandle();
      t.message = WM_TIMER;
      t.wparam = timerId_;
      out.push_back(t);
      timerDue_ = SDL_GetTicks() + timerPeriod_;
    }
    // One by one at the back: a range inserted into an empty queue goes in at its front, in a block of its own.
    for (const WindowMessage& m : out) pending_.push_back(m);
    out.clear();
  }
  if (pending_.empty()) return false;
  msg = pending_.front();
  if (remove) pending_.pop_front();
  return true;
}

}  // namespace Platform
