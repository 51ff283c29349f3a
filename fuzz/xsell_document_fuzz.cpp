// Fuzz target: a cross-sell document read by the cross-sell window into a tree of description, button, site and
// centre-text windows, then every link number asked for.
#include <cstdlib>
#include <string>

#include "core/resources/file_map.h"
#include "core/services/xsell_window.h"
#include "core/ui/text.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  // The second seed lists ten games, one more than the nine description and button pairs built
  // below.
  return {
      "<xsell><gameinfo description='A game' linktext='Play' color='ff8000' link='https://a.example'/>"
      "<gameinfo description='B &amp; C' color='f00'/><sitelink link='http://site.example'/>"
      "<centertext text1='More' text2='games'/></xsell>",
      "<xsell><gameinfo/><gameinfo/><gameinfo/><gameinfo/><gameinfo/><gameinfo/><gameinfo/><gameinfo/><gameinfo/>"
      "<gameinfo/></xsell>",
      "<xsell><gameinfo description='x' linktext='\xC3\xA9' color='zzzzzz' link='ftp://x'/><sitelink/><centertext/>",
      "<other/>",
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  const str name("xsell/xsell.xml");
  RegisterMemoryFile(name, size ? data : &kEmpty, static_cast<unsigned long>(size));
  {
    // The inner block destroys the window and its children before the document's registration is
    // replaced with null.
    TXSellWindow window;
    window.SetSize(1024, 768);
    // The children are found by name, so the numbers run from 1 as the names do. Every button
    // starts at left 400, with the top at 50 times its number: button 9 sits at 400, 450. The
    // check at the end relies on that left edge.
    for (int n = 1; n <= 9; ++n) {
      auto* text = new TText(false);
      text->SetName(str(("descrip" + std::to_string(n)).c_str()));
      window.AddChild(text, true);
      auto* button = new TWindow();
      button->SetName(str(("xsellbutton" + std::to_string(n)).c_str()));
      button->SetPosition(400, n * 50);
      button->SetSize(40, 20);
      window.AddChild(button, true);
    }
    for (const char* other : {"gamesite", "sitelogo", "zanbrooklogo", "centertext1", "centertext2"}) {
      // Only the two centertext names begin with 'c', so they alone become text windows.
      TWindow* child = other[0] == 'c' ? new TText(false) : new TWindow();
      child->SetName(str(other));
      window.AddChild(child, true);
    }
    window.SetupXSell();
    // The second call runs on a window that the first has already filled and arranged.
    window.SetupXSell();
    // The range passes both ends of the buttons, with -1 and 0 below and 10 above.
    for (int n = -1; n <= 10; ++n) window.LaunchGameLink(n);
    // Button 9 is never the cross-sell's: it keeps its place.
    if (window.FindChild(str("xsellbutton9"), -1)->GetWindowRect().left != 400) abort();
  }
  RegisterMemoryFile(name, nullptr, 0);
  return 0;
}
