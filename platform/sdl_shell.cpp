// Clipboard, links and message boxes.
#include "platform/sdl_shell.h"

#include <SDL2/SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "platform/sdl_window.h"

extern char** environ;

namespace Platform {

namespace {
bool HasScheme(const std::string& url, const char* scheme) {
  const std::size_t n = std::strlen(scheme);
  if (url.size() <= n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}
}  // namespace

bool SetClipboardText(const std::string& text) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string GetClipboardText() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return std::string();
  char* t = SDL_GetClipboardText();
  std::string out = t ? t : "";
  SDL_free(t);
  return out;
}

bool StartProgram(const std::string& program, const std::string& argument) {
  if (program.empty()) return false;
  // The argument is one argv element: nothing in it is read by a shell.
  std::string p = program, a = argument;
  char* argv[] = {p.data(), a.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, p.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The program runs on its own; reap it without waiting for it when it has ended already.
  waitpid(pid, nullptr, WNOHANG);
  return true;
}

bool IsWebLink(const std::string& url) { return HasScheme(url, "http://") || HasScheme(url, "https://"); }

bool OpenUrl(const std::string& url) {
  if (!IsWebLink(url)) return false;
  return StartProgram("xdg-open", url);
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) && !IsDisplayLost() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) == 0) {
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace Platform
