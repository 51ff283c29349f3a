// A scripted player for test runs: a small text script of inputs at given frames, played into the game window
// as the window messages a player's mouse and keyboard would make, with the pointer where the script puts it.
//
// One action a line; blank lines and lines starting with "#" are skipped. Positions are back-buffer pixels.
//   wait N                     the next actions come N frames later (actions start at frame 1)
//   move X Y                   the pointer moves to X, Y
//   click X Y, rclick X Y      left or right button pressed and released at X, Y
//   press X Y, release X Y     left button down or up at X, Y
//   drag X1 Y1 X2 Y2           left button pressed at X1, Y1, moved to X2, Y2 in four steps, released there
//   key [ctrl-][alt-][shift-]NAME
//                              a key pressed and released with its modifiers; NAME is a letter, a digit,
//                              Enter, Escape, Tab, Space, Backspace, Delete, Insert, Home, End, PageUp,
//                              PageDown, Left, Right, Up, Down or F1 to F12
//   text "..."                 typed text, one character message a code point (\" and \\ escape)
// Every action but wait is a step; its messages reach the game in order from the step's frame on.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

namespace Platform {

class Framework;

struct ScriptedMessage {
  WindowMessage message;
  bool movesPointer = false;  // the pointer is at (x, y) when the message is taken
  int x = 0, y = 0;
};

struct InputStep {
  int frame = 1;
  int line = 0;
  std::string text;  // the script line, for reports
  std::vector<ScriptedMessage> messages;
};

// False with "line N: reason" for the first line that is not an action.
bool ParseInputScript(const std::string& script, std::vector<InputStep>& steps, std::string& error);

// Hands out the steps' messages once the framework has drawn up to each step's frame, and keeps the pointer
// where the last message put it. As the framework's message source it comes before the source it replaced.
// A scripted run's game time moves one step (kFrameMs) a frame whatever the frames really take; while it plays,
// frames still come no closer than one step apart, so that the sound, which plays in real time, keeps in step
// with the game.
class InputPlayer : public MessageSource {
 public:
  static constexpr int kFrameMs = 15;

  explicit InputPlayer(std::vector<InputStep> steps) : steps_(std::move(steps)) {}

  // The next scripted message due at this frame, or false.
  bool Take(int frame, WindowMessage& message);
  // The pointer the script set, or false before the first positioned message.
  bool GetPointer(int& x, int& y) const;
  // Steps whose messages were all taken, and all steps.
  int StepsDone() const { return done_; }
  int StepCount() const { return int(steps_.size()); }
  const InputStep* GetStep(int index) const;

  // The script's messages first (those due at the frame being drawn), then those of the replaced source, or of
  // the game window when there was none.
  bool PeekMessage(WindowMessage& msg, bool remove) override;

 private:
  friend void PlayInputScript(Framework& framework, std::shared_ptr<InputPlayer> player);
  std::vector<InputStep> steps_;
  int done_ = 0;          // steps fully taken
  std::size_t next_ = 0;  // the next message of step done_
  bool hasPointer_ = false;
  int x_ = 0, y_ = 0;
  Framework* framework_ = nullptr;
  MessageSource* inner_ = nullptr;
  int pacedFrame_ = -1;  // the frame whose start frameStart_ holds
  std::chrono::steady_clock::time_point frameStart_;
};

// Puts the player in front of the framework's messages and makes the game window's pointer the scripted one
// once the script has moved it. Call before the window is created; the framework keeps the player.
void PlayInputScript(Framework& framework, std::shared_ptr<InputPlayer> player);

}  // namespace Platform
