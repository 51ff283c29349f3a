// A small state machine whose states and events are named: each state has a table of events leading to target
// states and an enabled flag; derived machines react through three hooks (check, react, accept entry).
#pragma once

#include <cstdint>
#include <map>

#include "core/runtime/str.h"

namespace QB50 {

template <class State = str, class Event = str>
class FiniteMachine {
 public:
  // Result codes of the last operation.
  enum : int32_t {
    kOk = 0,
    kNoState = 1,       // no current state, or the target state is not in the table
    kDisabled = 2,      // the target state is disabled
    kNoTransition = 8,  // the current state has no transition for the event
  };

  struct Entry {
    bool enabled = true;
    std::map<Event, State> transitions;
  };

  FiniteMachine() = default;
  virtual ~FiniteMachine() = default;
  // The current position points into the own table.
  FiniteMachine(const FiniteMachine&) = delete;
  FiniteMachine& operator=(const FiniteMachine&) = delete;

  // The entry of that state, inserted (enabled, no transitions) when absent.
  Entry& StateEntry(const State& name) { return table_[name]; }
  // Forgets every state; the machine then has no current state.
  void ClearStates() {
    table_.clear();
    current_ = table_.end();
    currentName_ = State();
  }

  bool SetState(const State& name) {
    auto it = table_.find(name);
    if (it == table_.end()) {
      current_ = table_.end();
      result_ = kNoState;
      return false;
    }
    currentName_ = name;
    current_ = it;
    result_ = kOk;
    return OnEnterState(name);
  }

  bool SendEvent(const Event& event) {
    const State old = currentName_;
    State target;
    if (!Check(event, false, &target)) return false;
    if (!OnEvent(event)) return false;
    if (!SelectState(target, false)) return false;
    if (OnEnterState(target)) return true;
    return SelectState(old, false);
  }

  bool CanSendEvent(const Event& event) {
    State target;
    return Check(event, true, &target) && OnCheckEvent(event);
  }

  bool SelectState(const State& name, bool onlyWhenDifferent) {
    if (!onlyWhenDifferent) {
      auto it = table_.find(name);
      if (it != table_.end()) currentName_ = name;
      current_ = it;
    } else if (current_ == table_.end() || !(name == currentName_)) {
      auto it = table_.find(name);
      if (it != table_.end()) {
        currentName_ = name;
        current_ = it;
      }
    }
    result_ = current_ == table_.end() ? kNoState : kOk;
    return current_ != table_.end();
  }

  const State& CurrentStateName() const { return currentName_; }
  bool HasCurrentState() const { return current_ != table_.end(); }
  int32_t ResultCode() const { return result_; }
  const std::map<State, Entry>& Table() const { return table_; }

 protected:
  virtual bool OnCheckEvent(const Event& event) {
    (void)event;
    result_ = kOk;
    return true;
  }
  virtual bool OnEvent(const Event& event) {
    (void)event;
    result_ = kOk;
    return true;
  }
  virtual bool OnEnterState(const State& state) {
    (void)state;
    result_ = kOk;
    return true;
  }

  int32_t result_ = kOk;

 private:
  // Selects the current state by name and finds the event's target; sets the result code. A check (not a send)
  // of an event leading back to the current state does not look at the target's enabled flag.
  bool Check(const Event& event, bool checkOnly, State* target) {
    if (!SelectState(currentName_, true)) return false;
    const auto& transitions = current_->second.transitions;
    auto t = transitions.find(event);
    if (t == transitions.end()) {
      result_ = kNoTransition;
      return false;
    }
    *target = t->second;
    if (checkOnly && *target == currentName_) {
      result_ = kOk;
      return true;
    }
    auto entry = table_.find(*target);
    result_ = entry == table_.end() ? kNoState : entry->second.enabled ? kOk : kDisabled;
    return result_ == kOk;
  }

  State currentName_{};
  std::map<State, Entry> table_;
  typename std::map<State, Entry>::iterator current_ = table_.end();
};

}  // namespace QB50
