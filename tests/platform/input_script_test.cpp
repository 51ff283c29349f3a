// The scripted player: the script's actions as window messages, the frames they wait for, the pointer they
// set, and the lines that are refused.
#include "platform/input_script.h"

#include <gtest/gtest.h>

#include "platform/framework.h"

using namespace Platform;

namespace {

// A refused script is reported without stopping the test, since a function that returns a value
// cannot use the ASSERT macros. Callers still have to check the number of steps before indexing.
std::vector<InputStep> Parse(const std::string& script) {
  std::vector<InputStep> steps;
  std::string error;
  EXPECT_TRUE(ParseInputScript(script, steps, error)) << error;
  return steps;
}

// Writes a step's messages as words, each followed by a space, so that one string comparison
// checks both kind and order. Character messages carry their code, and an unlisted message becomes
// "? ", which matches no expected string.
std::string Names(const InputStep& step) {
  std::string out;
  for (const ScriptedMessage& m : step.messages) {
    switch (m.message.message) {
      case WM_MOUSEMOVE: out += "move "; break;
      case WM_LBUTTONDOWN: out += "ldown "; break;
      case WM_LBUTTONUP: out += "lup "; break;
      case WM_RBUTTONDOWN: out += "rdown "; break;
      case WM_RBUTTONUP: out += "rup "; break;
      case WM_KEYDOWN: out += "down "; break;
      case WM_KEYUP: out += "up "; break;
      case WM_SYSKEYDOWN: out += "sysdown "; break;
      case WM_SYSKEYUP: out += "sysup "; break;
      case WM_CHAR: out += "char" + std::to_string(m.message.wparam) + " "; break;
      case WM_UNICHAR: out += "u" + std::to_string(m.message.wparam) + " "; break;
      default: out += "? ";
    }
  }
  return out;
}

}  // namespace

TEST(InputScript, ActionsBecomeTheMessagesOfAPlayer) {
  // The comment, the blank line and the wait make no step of their own, so 14 lines give 11 steps.
  const std::vector<InputStep> steps = Parse(
      "# start\n"
      "click 10 20\n"
      "wait 3\n"
      "rclick 5 6\n"
      "\n"
      "drag 0 0 40 80\n"
      "key ctrl-shift-a\n"
      "key Enter\n"
      "key alt-F4\n"
      "key pagedown\n"
      "text \"h\\\"\xC3\xA9\"\n"
      "press 1 2\n"
      "release 3 4\n"
      "move 7 8\n");
  ASSERT_EQ(steps.size(), 11u);
  // Frames count from 1 and a wait moves every later step: after "wait 3" they all stand at 1 + 3
  // = 4. Ctrl with a letter gives its control code (A is 1) and Enter gives 13, while alt-F4 and
  // pagedown give no character. Text arrives as code points: the escaped quote is 34, and the two
  // bytes C3 A9 become the single value 233.
  const struct {
    int frame;
    const char* names;
  } expected[] = {{1, "move ldown lup "},
                  {4, "move rdown rup "},
                  {4, "move ldown move move move move lup "},
                  {4, "down char1 up "},
                  {4, "down char13 up "},
                  {4, "sysdown sysup "},
                  {4, "down up "},
                  {4, "u104 u34 u233 "},
                  {4, "move ldown "},
                  {4, "move lup "},
                  {4, "move "}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].frame, expected[i].frame) << steps[i].text;
    EXPECT_EQ(Names(steps[i]), expected[i].names) << steps[i].text;
  }
  // The key message carries the upper-case virtual key although the script says "a"; the modifiers
  // travel in the held flags, not as key messages of their own.
  const WindowMessage& ctrlA = steps[3].messages[0].message;
  EXPECT_EQ(ctrlA.wparam, unsigned('A'));
  EXPECT_EQ(ctrlA.held, unsigned(HELD_CONTROL | HELD_SHIFT));
  EXPECT_TRUE(KeyHasAltContext(steps[5].messages[0].message.lparam));
  EXPECT_EQ(steps[5].messages[0].message.wparam, unsigned(VK_F1 + 3));
  // The extended flag tells the separate Page Down key from the one on the number pad.
  EXPECT_TRUE(KeyIsExtended(steps[6].messages[0].message.lparam));
  // The drag's messages are a move, a press, four moves and a release, so index 3 is the second of
  // the four moves: 2/4 of the way from 0,0 to 40,80.
  EXPECT_EQ(steps[2].messages[3].x, 20);  // halfway along the drag
  EXPECT_EQ(steps[2].messages[3].y, 40);
}

TEST(InputScript, BadLinesAreRefusedWithTheirNumber) {
  // Line numbers count from 1, and a good first line does not hide a bad second one. The lone byte
  // C3 starts a two-byte UTF-8 sequence that never ends, and "ctrl-" names a modifier without a
  // key.
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"click 1\n", "line 1: expected X Y"},
      {"move 1 2\njump 3 4\n", "line 2: unknown action"},
      {"wait -1\n", "line 1: wait takes a number of frames"},
      {"key ctrl-\n", "line 1: unknown key"},
      {"key F13\n", "line 1: unknown key"},
      {"text unquoted\n", "line 1: text takes one quoted UTF-8 text"},
      {"text \"\xC3\"\n", "line 1: text takes one quoted UTF-8 text"},
      {"click 1 99999\n", "line 1: expected X Y"},
  };
  for (const auto& c : cases) {
    std::vector<InputStep> steps;
    std::string error;
    EXPECT_FALSE(ParseInputScript(c.script, steps, error)) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
  }
}

TEST(InputScript, PlayerWaitsForEachStepsFrame) {
  // The click is due at frame 1 and the move at 1 + 2 = 3.
  InputPlayer player(Parse("click 1 2\nwait 2\nmove 3 4\n"));
  WindowMessage m;
  int x = 0, y = 0;
  // Until the script has moved the pointer there is no position to report.
  EXPECT_FALSE(player.GetPointer(x, y));
  int taken = 0;
  while (player.Take(1, m)) ++taken;
  // A click is three messages, move, press and release, all due in the same frame. The step counts
  // as done once they have been taken.
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(player.StepsDone(), 1);
  EXPECT_FALSE(player.Take(2, m));
  ASSERT_TRUE(player.Take(3, m));
  EXPECT_EQ(m.message, unsigned(WM_MOUSEMOVE));
  EXPECT_EQ(player.StepsDone(), 2);
  ASSERT_TRUE(player.GetPointer(x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // A finished script gives nothing more, however late the frame.
  EXPECT_FALSE(player.Take(100, m));
}

// A memory window with messages of its own, handed out in order.
class MessagingWindow : public MemoryWindow, public MessageSource {
 public:
  explicit MessagingWindow(std::vector<unsigned> messages) : MemoryWindow(7), messages_(std::move(messages)) {}
  // Only a removing call advances the index, so repeated looks return the same message. The whole
  // message is reset first, so no field of the caller's earlier one remains.
  bool PeekMessage(WindowMessage& msg, bool remove) override {
    if (next_ >= messages_.size()) return false;
    msg = WindowMessage{};
    msg.message = messages_[next_];
    if (remove) ++next_;
    return true;
  }

 private:
  std::vector<unsigned> messages_;
  std::size_t next_ = 0;
};

TEST(InputScript, TheGameWindowsOwnMessagesFollowTheScriptsInOrder) {
  Framework fw;
  fw.SetWindowFactory([](const std::string&, int, int, std::string&) {
    return std::make_unique<MessagingWindow>(std::vector<unsigned>{WM_KEYDOWN, WM_KEYUP});
  });
  auto player = std::make_shared<InputPlayer>(Parse("move 30 40\n"));
  // The player is attached before the window exists; the peeks below show that it still reaches
  // the messages of the window created later.
  PlayInputScript(fw, player);
  ASSERT_TRUE(Gfx::Succeeded(fw.CreateWindow("played")));
  WindowMessage m;
  // No frame has been rendered, yet a step for frame 1 is already due. The script's message comes
  // out before the window's own.
  ASSERT_TRUE(player->PeekMessage(m, true));
  EXPECT_EQ(m.message, unsigned(WM_MOUSEMOVE));
  // A look without taking leaves the window's message where it is.
  for (int look = 0; look < 2; ++look) {
    ASSERT_TRUE(player->PeekMessage(m, false));
    EXPECT_EQ(m.message, unsigned(WM_KEYDOWN));
  }
  // The limit of 5 ends the loop even if a message were handed out again and again; the comparison
  // then fails instead of the test hanging.
  std::vector<unsigned> seen;
  while (seen.size() < 5 && player->PeekMessage(m, true)) seen.push_back(m.message);
  EXPECT_EQ(seen, (std::vector<unsigned>{WM_KEYDOWN, WM_KEYUP}));
}

// The framework plays the script: its messages come before the window's own, and the pointer is the scripted one.
TEST(InputScript, FrameworkPlaysTheScriptThroughTheGameWindow) {
  Framework fw;
  fw.SetWindowFactory([](const std::string&, int, int, std::string&) {
    auto w = std::make_unique<MemoryWindow>(7);
    // A desktop position unlike the script's shows which of the two pointers the window reports.
    w->SetCursor(100, 100);
    return w;
  });
  auto player = std::make_shared<InputPlayer>(Parse("click 30 40\n"));
  PlayInputScript(fw, player);
  EXPECT_EQ(fw.GetMessageSource(), player.get());
  ASSERT_TRUE(Gfx::Succeeded(fw.CreateWindow("played")));
  Window* window = fw.GetWindow();
  int x = 0, y = 0;
  window->GetCursorPosition(x, y);
  EXPECT_EQ(x, 100);  // the desktop's pointer until the script moves it
  WindowMessage m;
  // Taking the move message, not parsing the script or creating the window, is what switches the
  // reported pointer to 30,40.
  ASSERT_TRUE(player->PeekMessage(m, true));
  // Scripted messages carry the game window's handle, the 7 given to the memory window above.
  EXPECT_EQ(m.window, WindowHandle(7));
  window->GetCursorPosition(x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_TRUE(player->PeekMessage(m, true));
  EXPECT_TRUE(player->PeekMessage(m, true));
  EXPECT_EQ(m.message, unsigned(WM_LBUTTONUP));
  EXPECT_FALSE(player->PeekMessage(m, true));  // a memory window has no messages of its own
  EXPECT_EQ(player->StepsDone(), 1);
}
