// The host of Flash movies that window scripts start. This platform has no Flash player: the host reports it
// missing, so every start fails at once and leaves nothing behind, and the queries answer as for a movie that
// is not playing. The FlashVars text a movie would get is built all the same.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/str.h"

namespace QB50 {

// Whether a Flash player can be used; never on this platform.
bool IsFlashInstalled();

class TFlashHost {
 public:
  explicit TFlashHost(const str& movieName);
  ~TFlashHost();
  TFlashHost(const TFlashHost&) = delete;
  TFlashHost& operator=(const TFlashHost&) = delete;

  // False without a player, before anything is touched (no windows, the cursor and the mouse left alone).
  bool Start(bool loop, bool useFlashVars, bool windowed);
  bool IsPlaying();
  void SetVariable(const str& name, const str& value);
  // The movie's value of the variable, or the default.
  str GetVariable(const str& name, const str& def);
  bool IsReady() const { return true; }
  void Close();
  const str& GetMovieName() const { return movieName_; }

  // The string table's Flash labels as "name=value" pairs joined with "&", values URL-encoded: a label
  // "FLASH_x" gives "x=...", any other "flash..." label its whole name.
  static str BuildFlashVars();

 private:
  str movieName_;
};

// Percent-encoding of everything but letters, digits and "-_.~" (UTF-8 bytes, upper-case hex).
str UrlEncode(const str& text);
// The same for any bytes, NUL included.
std::string UrlEncodeBytes(std::string_view bytes);

}  // namespace QB50
