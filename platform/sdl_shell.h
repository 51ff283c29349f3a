// Desktop services on SDL and POSIX: the clipboard, opening links and starting a browser, message boxes.
#pragma once

#include <string>

namespace Platform {

// Puts UTF-8 text on the clipboard; false when there is no clipboard (no video) or it refuses.
bool SetClipboardText(const std::string& text);
// The clipboard's text as UTF-8; empty when there is none.
std::string GetClipboardText();

// Opens an http or https URL with the desktop's handler (xdg-open, started with the URL as one argument,
// no shell). Anything else is refused with false.
bool OpenUrl(const std::string& url);
// Whether OpenUrl takes the link: it begins with http:// or https:// (any case) and has more after it.
bool IsWebLink(const std::string& url);
// Starts a program found on PATH with one argument, without a shell; false when it cannot be started.
bool StartProgram(const std::string& program, const std::string& argument);

// A modal message box when a display exists, else the text on standard error.
void ShowMessageBox(const std::string& caption, const std::string& text);

}  // namespace Platform
