// libtheoradec is loaded when the first movie reader is made, not with the program: it brings a graphics library
// and its font libraries that nothing else uses, and a game's start would map them all before its first frame.
#pragma once

#include <theora/theoradec.h>

namespace QB50 {

// The decoder's functions as the movie reader calls them.
struct TTheoraLibrary {
  decltype(&th_info_init) info_init;
  decltype(&th_info_clear) info_clear;
  decltype(&th_comment_init) comment_init;
  decltype(&th_comment_clear) comment_clear;
  decltype(&th_decode_headerin) decode_headerin;
  decltype(&th_decode_alloc) decode_alloc;
  decltype(&th_decode_free) decode_free;
  decltype(&th_setup_free) setup_free;
  decltype(&th_decode_packetin) decode_packetin;
  decltype(&th_decode_ycbcr_out) decode_ycbcr_out;
};

// Loads the library on the first call. When it cannot be loaded (logged once), stand-ins take its place that
// clear the records and refuse every header, so that every movie fails to open as one without a Theora stream.
const TTheoraLibrary& Theora();

}  // namespace QB50
