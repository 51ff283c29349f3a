// The named-state machine: transitions, disabled targets, unknown states and the three hooks.
#include "game/scene/finite_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QB50 {
namespace {

// Checks FiniteMachine through a subclass whose hooks record their calls and can refuse.
// CanSendEvent asks the check hook and leaves the state alone, while SendEvent goes through the
// event hook and then the enter hook. Both leave a result code that the tests read through Result.
// The calls list is shared by all three hooks, so a test clears it before the step it wants to
// look at.
class Machine : public FiniteMachine<str, str> {
 public:
  bool allowEvent = true, allowEnter = true;
  std::vector<std::string> calls;
  std::string stateSeenOnEnter;

  int32_t Result() const { return ResultCode(); }

 protected:
  bool OnCheckEvent(const str& e) override {
    calls.push_back(std::string("check ") + e.CStr());
    return FiniteMachine::OnCheckEvent(e);
  }
  bool OnEvent(const str& e) override {
    calls.push_back(std::string("event ") + e.CStr());
    return allowEvent;
  }
  bool OnEnterState(const str& s) override {
    calls.push_back(std::string("enter ") + s.CStr());
    stateSeenOnEnter = CurrentStateName().CStr();
    // Sets the code before the answer is given, so a refused entry still reads as 0 in the test
    // below.
    result_ = kOk;
    return allowEnter;
  }
};

// menu --play--> game --pause--> paused (disabled); game --stay--> game; game --quit--> nowhere (no entry).
void Fill(Machine& m) {
  m.StateEntry(str("menu")).transitions[str("play")] = str("game");
  m.StateEntry(str("game")).transitions[str("pause")] = str("paused");
  m.StateEntry(str("game")).transitions[str("stay")] = str("game");
  m.StateEntry(str("game")).transitions[str("quit")] = str("nowhere");
  m.StateEntry(str("paused")).enabled = false;
}

TEST(FiniteMachineTest, TransitionTable) {
  struct Case {
    const char* from;
    bool fromDisabled;
    const char* event;
    bool sent;
    int32_t code;
    const char* after;
    bool canSend;
  } cases[] = {
      {"menu", false, "play", true, 0, "game", true},
      {"menu", false, "pause", false, 8, "menu", false},     // no such transition
      {"game", false, "pause", false, 2, "game", false},     // disabled target
      {"game", false, "quit", false, 1, "game", false},      // target not in the table
      {"game", false, "stay", true, 0, "game", true},
      {"game", true, "stay", false, 2, "game", true},        // a check of a self-loop ignores the flag
  };
  // Each row gets a new machine, so a disabled state or a result code cannot leak into the next
  // row.
  for (const Case& c : cases) {
    Machine m;
    Fill(m);
    m.StateEntry(str(c.from)).enabled = !c.fromDisabled;
    // Must succeed for a disabled state too: the last row starts in "game" with its flag off, and
    // only the event sent afterwards is refused.
    ASSERT_TRUE(m.SetState(str(c.from)));
    m.calls.clear();
    EXPECT_EQ(m.CanSendEvent(str(c.event)), c.canSend) << c.from << " " << c.event;
    // CanSendEvent may have recorded a "check" call. Dropping it here lets the test below show
    // that a refused SendEvent reached no hook.
    m.calls.clear();
    EXPECT_EQ(m.SendEvent(str(c.event)), c.sent) << c.from << " " << c.event;
    EXPECT_EQ(m.Result(), c.code) << c.from << " " << c.event;
    EXPECT_STREQ(m.CurrentStateName().CStr(), c.after);
    if (!c.sent) {
      EXPECT_TRUE(m.calls.empty()) << c.from << " " << c.event;
    }
  }
}

TEST(FiniteMachineTest, HooksCancelOrUndoTheChange) {
  Machine m;
  Fill(m);
  m.SetState(str("menu"));
  m.allowEvent = false;
  EXPECT_FALSE(m.SendEvent(str("play")));
  EXPECT_STREQ(m.CurrentStateName().CStr(), "menu");

  // Now the event is allowed and the entry refused. SendEvent still returns true with code 0, so
  // the caller can tell the refusal only from the state, which is "menu" again.
  m.allowEvent = true;
  m.allowEnter = false;
  m.calls.clear();
  EXPECT_TRUE(m.SendEvent(str("play")));
  EXPECT_EQ(m.Result(), 0);
  EXPECT_STREQ(m.CurrentStateName().CStr(), "menu");
  // The new name is already in place while the enter hook runs, and it is put back only after the
  // hook has refused.
  EXPECT_EQ(m.stateSeenOnEnter, "game");
  EXPECT_EQ(m.calls, (std::vector<std::string>{"event play", "enter game"}));
}

TEST(FiniteMachineTest, UnknownStatesAndNewMachines) {
  Machine fresh;
  EXPECT_FALSE(fresh.SendEvent(str("play")));
  // A machine that was never given a state answers 1, the same code as for a target that is not in
  // the table.
  EXPECT_EQ(fresh.Result(), 1);
  EXPECT_FALSE(fresh.CanSendEvent(str("play")));
  EXPECT_EQ(fresh.Result(), 1);

  Machine m;
  Fill(m);
  m.SetState(str("menu"));
  // A failed SetState leaves no current state but keeps the old name. That is why HasCurrentState
  // is false while the name still reads "menu", and why "play" works again below.
  EXPECT_FALSE(m.SetState(str("attic")));
  EXPECT_EQ(m.Result(), 1);
  EXPECT_FALSE(m.HasCurrentState());
  EXPECT_STREQ(m.CurrentStateName().CStr(), "menu");
  // The kept name selects the previous state again.
  EXPECT_TRUE(m.SendEvent(str("play")));
  EXPECT_STREQ(m.CurrentStateName().CStr(), "game");
}

}  // namespace
}  // namespace QB50
