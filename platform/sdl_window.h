// The game window on SDL2: video start-up (with the headless drivers when there is no display), the window
// itself, its messages (SDL events through the translator, the window timer, hover) and presenting a back buffer.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sdl_input.h"
#include "platform/window.h"

namespace Platform {

// True when the session has a display to open windows on ($DISPLAY or $WAYLAND_DISPLAY), or a video
// driver was chosen explicitly through $SDL_VIDEODRIVER.
bool HasDisplay();

// Starts SDL's video. Without a display, headless picks the offscreen (else dummy) driver; otherwise it fails
// with a message that says a display is needed. error is set on failure.
bool StartVideo(bool headless, std::string& error);
void StopVideo();
// True after StartVideo chose a driver that shows nothing (offscreen or dummy).
bool IsVideoHeadless();

// True once the connection to the display server is gone: the X server ended or closed the connection, or
// refused a request with an X error (which ends an X client). Nothing more is asked of SDL's video from then on:
// its calls would wait for ever for answers that cannot come. The process then has a short grace time for its
// orderly end, after which it ends at once, its lock files removed, exit code 1.
bool IsDisplayLost();
std::string DisplayLostReason();
// Marks the display lost for the reason given (what the X handlers do), and arms the grace time when
// armDeadline is set.
void MarkDisplayLost(const std::string& reason, bool armDeadline);
// Watches the display connection of an SDL window (on X11; nothing to do elsewhere): installs the handlers that
// turn a lost connection or an X error into a lost display instead of Xlib's exit from inside SDL, whose exit
// handlers would then wait on the dead connection for ever.
void WatchDisplayOf(SDL_Window* window);
// Installs the handlers for the start-up, before SDL's video opens the display. Until a window is watched, a
// lost X server or an X error (during SDL's video start or the window's creation) ends the process at once: the
// report given below gets the reason for its one line, the lock files are removed and the exit code is 1. Xlib
// would print its own message and exit with the lock left behind.
void WatchDisplayStartUp();
void SetStartUpDisplayLossReport(void (*report)(const std::string& reason));

// The desktop size of the primary display; 1024 x 768 when SDL cannot tell.
void GetDesktopSize(int& width, int& height);
// The refresh rate of the primary display in Hz; 0 when it is not known (no video, a virtual display).
int GetDisplayRefreshRate();

// Where a picture of pictureW x pictureH goes in an area of outerW x outerH: as large as fits with its shape
// kept, centred, the rest left black, as a monitor shows a mode of another shape (a 4:3 game on a 16:9
// desktop gets bars left and right). The whole area when either size is empty.
SDL_Rect FitPicture(int outerW, int outerH, int pictureW, int pictureH);

// The widths of a window's frame (title bar and borders) around its client area.
struct WindowFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Where a window whose client area should be clientW x clientH goes in the usable area of its display (the
// desktop less its panels and docks), given the window manager's frame: centred with its frame, and, where
// frame and client area do not fit, with the client area made smaller in the same shape (the back buffer is
// scaled into it), so that no part of the window lies off the area. Returns the client area's position and
// size; an empty area places nothing (the asked size at the area's origin).
SDL_Rect PlaceWindow(const SDL_Rect& usable, const WindowFrame& frame, int clientW, int clientH);

// The picture a window shows, kept to tell whether the next one is any different: without graphics hardware
// (a virtual display, a remote one) showing a picture costs more than drawing it, so a window shows only
// pictures that changed, and of those only the part that changed.
class ShownPicture {
 public:
  // True when the picture (rows pitchBytes apart) equals the one kept and no redraw was asked for since.
  // Otherwise keeps it, sets changed (when given) to the smallest rectangle that holds every pixel that
  // differs (the whole picture after a redraw was asked for or the size changed), and returns false.
  bool SameAsBefore(const std::uint32_t* pixels, int width, int height, int pitchBytes, SDL_Rect* changed = nullptr);
  // The next picture is shown whatever it is (the window was exposed, resized, or lost its contents).
  void Invalidate() { redraw_ = true; }

 private:
  std::vector<std::uint32_t> shown_;
  int width_ = 0, height_ = 0;
  bool redraw_ = true;
};

// Where each pixel of a picture scaled to a target of another size comes from: the source pixel under the
// target pixel's centre, as a graphics card's point sampling has it (on an edge: the pixel before it).
struct PictureScale {
  // For srcW x srcH scaled to dstW x dstH.
  void Set(int srcW, int srcH, int dstW, int dstH);
  // The target columns (rows) whose source column (row) lies in [from, to): [first, last).
  void ColumnsOf(int from, int to, int& first, int& last) const;
  void RowsOf(int from, int to, int& first, int& last) const;

  int srcW = 0, srcH = 0, dstW = 0, dstH = 0;
  std::vector<int> column, row;  // the source column of each target column, the source row of each target row
};

// Draws the part of a picture (rows srcPitchBytes apart) that lies in part into the target rectangle of a
// 32-bit ARGB8888 image (rows dstPitchBytes apart), scaled as the scale says, opaque. Returns the rectangle
// of the image that was written (empty when none).
SDL_Rect DrawScaledPart(std::uint32_t* dst, int dstPitchBytes, const SDL_Rect& target, const PictureScale& scale,
                        const std::uint32_t* src, int srcPitchBytes, const SDL_Rect& part);

class SdlWindow : public Window, public MessageSource {
 public:
  SdlWindow() = default;
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window, hidden renderer objects included. false with error set when SDL refuses.
  bool Create(const std::string& title, int clientWidth, int clientHeight, std::string& error);

  WindowHandle GetHandle() const override;
  void SetTitle(const std::string& title) override;
  bool SetFullscreen(bool fullscreen) override;
  bool IsFullscreen() const override;
  void SetClientSize(int width, int height) override;
  void GetClientSize(int& width, int& height) const override;
  void SetBackBufferSize(int width, int height) override;
  void GetCursorPosition(int& x, int& y) const override;
  void SetCapture(bool capture) override;
  bool HasCapture() const override { return captured_; }
  void ShowCursor(bool shown) override;
  // A colour cursor made from the picture: the system draws it, so it follows the pointer between frames.
  void SetCursorImage(const std::uint32_t* pixels, int width, int height, int hotX, int hotY) override;
  void SetGrab(bool confinePointer, bool takeShortcutKeys) override;
  void SetFocus() override;
  bool IsForeground() const override;
  void BringToFront() override;
  bool TrackHover() override;
  bool TrackLeave() override;
  void StartTimer(unsigned id, unsigned periodMs) override;
  void Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) override;
  // Shows pictures on the window's own surface, scaled here and sent to the display changed part by changed
  // part, instead of through a renderer (which draws the whole window on each picture). The window does this
  // itself where the renderer has no graphics hardware behind it. False when the window has no such surface.
  bool UseWindowSurface();
  bool UsesWindowSurface() const { return surfacePresent_; }

  bool PeekMessage(WindowMessage& msg, bool remove) override;
  std::string LostReason() const override;

 private:
  void WindowToBackBuffer(int& x, int& y) const;
  void PresentToSurface(const std::uint32_t* pixels, int width, int height, int pitchBytes);
  // The next picture is shown whole, and on the window surface the bars around it are drawn again.
  void RedrawAll() {
    shown_.Invalidate();
    redrawAll_ = true;
  }
  // The window exists and its display is there: SDL may be asked.
  bool Usable() const { return window_ && !IsDisplayLost(); }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* cursor_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
  int backW_ = 640, backH_ = 480;
  bool captured_ = false;
  bool timerOn_ = false;
  unsigned timerId_ = 0;
  Uint32 timerPeriod_ = 0, timerDue_ = 0;
  SdlEventTranslator translator_;
  std::deque<WindowMessage> pending_;
  std::vector<WindowMessage> gathered_;  // PeekMessage's scratch
  ShownPicture shown_;
  bool surfacePresent_ = false;
  bool redrawAll_ = true;
  SDL_Surface* surface_ = nullptr;
  int surfaceW_ = 0, surfaceH_ = 0;
  PictureScale scale_;
  std::vector<std::uint32_t> scratch_;  // scaled rows on their way to a surface of another format
};

}  // namespace Platform
