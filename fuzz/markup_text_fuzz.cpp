// Fuzz target: laying out markup text (tags, attributes, escapes, soft hyphens, deep nesting) in a narrow and a
// wide box with the built-in font, then measuring it and drawing it into a texture.
#include <vector>

#include "core/render/mini_vec_draw.h"
#include "core/render/text_graphic.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/memory_texture.h"

using namespace QB50;

// The seeds pair well-formed markup with broken input: unclosed and deeply nested tags, stray
// angle brackets, and a last one whose valid three- and four-byte UTF-8 characters are followed by
// two bytes that UTF-8 never uses.
std::vector<std::string> FuzzSeeds() {
  return {"a<br pad='4'>b<center>c</center><right>d",
          "<font size=\"30\" color=\"#00ff0080\" face='x'>big</font><a id='one' color=\"ff\">link</a>",
          "<outline color=\"ff0000\" size=\"3\" track=\"wide\">out</outline><b><i><u>biu<cursor>",
          "word\xC2\xAD" "word\xC2\xAD" "word longword<tab pos='40'>tab",
          "\\<b>\\",
          "<<<<>>>><font",
          "<font><font><font><font><font><font><font><font><font><font><font><font><font><font><font><font>"
          "<font><font><font><font><font><font><font><font><font><font><font><font><font><font><font><font>x",
          "\xE4\xB8\x80\xF0\x9F\x98\x80\xFF\xC0"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and kept for the whole run, so pixels drawn for one input are still there for the
  // next.
  static TTexturePtr target = std::make_shared<FuzzMemoryTexture>(96, 64);
  static TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  (void)drawer;
  // The length is passed because the fuzzer's bytes have no terminating zero.
  const str text(reinterpret_cast<const char*>(data), int(size));
  for (int width : {6, 90}) {
    // Width 6 takes flags 2, width 90 takes 5. Drawn unturned at (2.5, 1.25), the wide box ends at
    // 92.5 by 61.25, inside the 96 x 64 target.
    TTextGraphic graphic(text, width, 60, width > 10 ? 1 | 4 : 2, str(), 14, TColor(1, 1, 1, 1));
    graphic.SetLineSpacing(1);
    graphic.scrollPosition = 0.5f;
    TRect bounds;
    graphic.GetBounds(bounds, 1.5f);
    graphic.GetLinkIdAt(TPoint(3, 3));
    graphic.CountLinesFittingFromEnd(1);
    TPoint p(10, 10);
    graphic.UpdateHotLink(&p);
    const TVec2 at(2.5f, 1.25f);
    graphic.Draw(&at, -1, 1, 1, target);
    // Turned only after the first draw, so one layout is drawn both ways.
    graphic.SetRotation(30, 10, 10);
    graphic.Draw(&at, 64, 0.5f, 1, target);
  }
  return 0;
}
