// Test helper: destroys every top-level window of the X display in $DISPLAY that has a name, the way a window
// manager or another client may take a window away from under its program. Prints how many it destroyed.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  int destroyed = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        XDestroyWindow(display, children[i]);
        ++destroyed;
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("%d\n", destroyed);
  return destroyed > 0 ? 0 : 1;
}
