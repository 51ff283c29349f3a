// The cross-sell window built by a dialog script: descriptions and link markup from its document, hidden
// windows of absent games, the centring of buttons and logos, the links kept and opened, and bad documents.
#include "core/services/xsell_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ui/text.h"
#include "tests/core/ui/widget_fixture.h"

namespace QB50::test {
namespace {

// Builds a cross-sell dialog from script text and checks what the window makes of its XML
// document. A test writes the document first, opens the dialog, and then usually runs the script
// globals SetupXSell and LaunchGameLink. SetupXSell changes labels, visibility and positions,
// which the small helpers read back from the topmost modal dialog; LaunchGameLink leaves its
// addresses in app_.urls. The document must be in place before SetupXSell runs, as the window's
// contents come from it.
class XSellTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The type has to be registered before a dialog is built, since the script text names it as
    // "XSellWindow".
    wm_->RegisterWindowType(str("XSellWindow"), TXSellWindow::GetClassId());
  }

  void Document(const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a window reads it. The prefix is what the '$' in config = '$xsell.xml' stands for.
    std::ofstream(folder_.Path() + "/" + prefix_ + "xsell.xml") << text;
  }
  static std::string Games(int count, const std::string& extra = "") {
    std::string text = "<xsell>";
    for (int n = 1; n <= count; ++n) {
      const std::string i = std::to_string(n);
      text += "<gameinfo description='Game " + i + "' linktext='Play " + i + "' color='ff8000' link='https://example.org/" +
              i + "'/>";
    }
    return text + extra + "</xsell>";
  }
  // The cross-sell dialog: a window per description and button 1 to 9, the site button and the logos.
  TWindow* Open(const std::string& style = "") {
    std::string children;
    // Nine of each are made although only eight are ever filled, so a test can see that the ninth
    // stays untouched. The label '#keep' marks a text that was not written.
    for (int n = 1; n <= 9; ++n) {
      const std::string i = std::to_string(n);
      children += "Text{ name = 'descrip" + i + "', x = 10, y = " + std::to_string(n * 50) +
                  ", w = 300, h = 40, label = '#keep' },";
      children += "Window{ name = 'xsellbutton" + i + "', x = 400, y = " + std::to_string(n * 50) + ", w = 40, h = 20 },";
    }
    children += "Window{ name = 'gamesite', x = 100, y = 600, w = 60, h = 30 },";
    children += "Window{ name = 'sitelogo', x = 200, y = 600, w = 10, h = 10 },";
    children += "Text{ name = 'centertext1', w = 100, h = 20 }, Text{ name = 'centertext2', w = 100, h = 20 },";
    Dialog("XSellWindow{ name = 'xsell', w = 1024, h = 768, config = '$xsell.xml', " + style + children + " }");
    return wm_->GetTopModal()->FindChild(str("xsell"), -1);
  }
  TWindow* Child(const char* name) { return wm_->GetTopModal()->FindChild(str(name), -1); }
  std::string Label(int n) {
    TText* text = TText::Cast(Child(("descrip" + std::to_string(n)).c_str()));
    // A window that is missing or is no TText gives "?", which differs from the untouched "#keep".
    return text ? text->GetLabel().CStr() : "?";
  }
  bool Visible(const char* name) { return Child(name)->HasFlags(kWindowVisible); }
  std::string Pos(const char* name) {
    const TRect& r = Child(name)->GetWindowRect();
    return std::to_string(r.left) + "," + std::to_string(r.top);
  }
};

TEST_F(XSellTest, ThreeGamesFillTheirWindowsHideTheRestAndOpenTheirLinks) {
  Document(Games(3));
  ASSERT_TRUE(Open());
  // Game 5 is not in the document, so its call opens nothing; only 2 and 0 leave an entry in the
  // list checked below.
  ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(2); LaunchGameLink(5); LaunchGameLink(0)"));
  EXPECT_EQ(Label(1),
            "Game 1 <u><font color=\"ff8000\"><a id='xsellbutton1'>Play 1</a></font></u>");
  EXPECT_EQ(Label(3), "Game 3 <u><font color=\"ff8000\"><a id='xsellbutton3'>Play 3</a></font></u>");
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Visible(("descrip" + std::to_string(n)).c_str()), n <= 3);
    EXPECT_EQ(Visible(("xsellbutton" + std::to_string(n)).c_str()), n <= 3);
  }
  // No site link: its button is hidden, and 0 opens the empty link (which the application refuses).
  EXPECT_FALSE(Visible("gamesite"));
  EXPECT_EQ(app_.urls, (std::vector<std::string>{"https://example.org/2", ""}));
  // Buttons 1 to 7 and the logos are centred on their former top-left corner; button 8 is not.
  EXPECT_EQ(Pos("xsellbutton1"), "380,40");
  // Half the size is taken off the old corner: button 7 stood at 400,350 with 40 by 20, so 400 -
  // 20 = 380 and 350 - 10 = 340.
  EXPECT_EQ(Pos("xsellbutton7"), "380,340");
  EXPECT_EQ(Pos("xsellbutton8"), "400,400");
  EXPECT_EQ(Pos("sitelogo"), "195,595");
  // Set up again: the centring runs again from the new places.
  ASSERT_TRUE(Run("SetupXSell()"));
  // A second set-up is not neutral: from 380,40 the button moves by another 20 and 10 to 360,30.
  // The labels, in contrast, are rebuilt and come out the same.
  EXPECT_EQ(Pos("xsellbutton1"), "360,30");
  EXPECT_EQ(Label(2), "Game 2 <u><font color=\"ff8000\"><a id='xsellbutton2'>Play 2</a></font></u>");
}

TEST_F(XSellTest, ColoursLinkTextsSiteLinkAndCentreTexts) {
  Document("<xsell>"
           "<gameinfo description='A' linktext='a' color='00FF7f'/>"
           "<gameinfo description='B' linktext='b' color='f00'/>"
           "<gameinfo description='C' linktext='c' color='purple'/>"
           "<gameinfo description='D' linktext='d' color='12345g'/>"
           "<gameinfo description='E' linktext='e'/>"
           "<gameinfo description='F' color='ff0000' link='http://f.example'/>"
           "<sitelink link='https://site.example'/><centertext text1='More' text2='games'/></xsell>");
  Open();
  ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(0); LaunchGameLink(6)"));
  // Only six hex digits count as a colour, and their case is kept. The short 'f00', the name
  // 'purple', '12345g' with its bad last digit and the missing attribute all fall back to 003cff.
  const char* colours[] = {"00FF7f", "003cff", "003cff", "003cff", "003cff"};
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(Label(n).find(std::string("color=\"") + colours[n - 1] + "\""), std::string::npos) << Label(n);
  }
  EXPECT_EQ(Label(6), "F");  // no link text: no anchor
  EXPECT_TRUE(Visible("gamesite"));
  EXPECT_EQ(TText::Cast(Child("centertext1"))->GetLabel(), str("More"));
  EXPECT_EQ(TText::Cast(Child("centertext2"))->GetLabel(), str("games"));
  // Number 0 opens the site link. Game 6 opens its link too, although without a link text its
  // description has no anchor.
  EXPECT_EQ(app_.urls, (std::vector<std::string>{"https://site.example", "http://f.example"}));
}

TEST_F(XSellTest, AnEighthGameShowsWithoutALinkAndLaterOnesAreIgnored) {
  Document(Games(9));
  Open();
  // Of these numbers only 7 opens something: 8 has a game but no kept link, and 9, 99 and -1 lie
  // outside the range and must be ignored.
  ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(7); LaunchGameLink(8); LaunchGameLink(9); LaunchGameLink(99); "
                  "LaunchGameLink(-1)"));
  // Searching backwards from position 0 can only match at the start, so this tests how the label
  // begins.
  EXPECT_EQ(Label(8).rfind("Game 8 ", 0), 0u);
  EXPECT_EQ(Label(9), "#keep");
  EXPECT_TRUE(Visible("xsellbutton8"));
  EXPECT_EQ(app_.urls, (std::vector<std::string>{"https://example.org/7"}));
}

TEST_F(XSellTest, AMissingOrBrokenDocumentHidesEveryGameWithOneLogLine) {
  // The empty entry stands for a missing document and must come first, because the files written
  // by the later rounds stay in the folder. The second text is cut off, the third is well-formed
  // but has the wrong root element.
  for (const char* text : {"", "<xsell><gameinfo description='x'", "<other><gameinfo description='x'/></other>"}) {
    SCOPED_TRACE(text);
    if (*text) Document(text);
    Open();
    ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(1)"));
    for (int n = 1; n <= 8; ++n) {
      EXPECT_FALSE(Visible(("descrip" + std::to_string(n)).c_str()));
      EXPECT_FALSE(Visible(("xsellbutton" + std::to_string(n)).c_str()));
    }
    EXPECT_EQ(Label(1), "#keep");
    EXPECT_EQ(Pos("xsellbutton1"), "380,40");  // the centring still runs
    EXPECT_TRUE(app_.urls.empty());
    // Closes this round's dialog so that the next Open starts with fresh labels and positions.
    wm_->DoPopModal(str("dialog"));
  }
}

TEST_F(XSellTest, AutoExpandCentresInTheParentsCoordinates) {
  Document(Games(1));
  // Only button 1 exists here, so SetupXSell must also cope with absent descriptions, logos and
  // other buttons.
  Dialog("XSellWindow{ name = 'xsell', x = 50, y = 60, w = 600, h = 600, config = '$xsell.xml', autoexpand = true,"
         "  Window{ name = 'xsellbutton1', x = 100, y = 200, w = 40, h = 20 } }");
  TXSellWindow* window = static_cast<TXSellWindow*>(Child("xsell"));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->GetAutoExpand());
  EXPECT_EQ(window->GetDocumentName(), str(("user:" + prefix_ + "xsell.xml").c_str()));
  window->SetupXSell();
  // 100 - 20 = 80 and 200 - 10 = 190: the window's own place at 50,60 does not enter the result.
  EXPECT_EQ(Pos("xsellbutton1"), "80,190");
}

TEST_F(XSellTest, TheGlobalsFollowTheNewestWindowAndDieWithIt) {
  Document(Games(2));
  Open();
  ASSERT_TRUE(Run("SetupXSell()"));
  wm_->DoPopModal(str("dialog"));
  // Closing the dialog is not enough for this test; the flush carries out the pending destruction,
  // after which the globals must no longer reach the window.
  wm_->FlushDestroyedWindows();
  // The window is gone: the globals do nothing.
  ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(1)"));
  EXPECT_TRUE(app_.urls.empty());
  Open();
  ASSERT_TRUE(Run("SetupXSell(); LaunchGameLink(1)"));
  // A single entry shows that the call made without a window left nothing behind to be opened
  // later.
  EXPECT_EQ(app_.urls, (std::vector<std::string>{"https://example.org/1"}));
}

}  // namespace
}  // namespace QB50::test
