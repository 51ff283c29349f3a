// The observer interface of the engine game state. It stands alone, outside the engine namespace and with
// inline defaults, so that plug-in modules implement it without linking any engine code.
#pragma once

class TGameStateHandler {
 public:
  virtual ~TGameStateHandler() = default;
  // A state value was set; true consumes the change (later handlers are not offered it).
  virtual bool HandleState(const char* key, const char* value) = 0;
  // A state value is read; returns the value to pass on. The result stays valid until this handler's next call.
  virtual const char* FilterState(const char* key, const char* value) {
    (void)key;
    return value;
  }
  virtual bool QueryRestartMode() { return false; }
  virtual bool QueryJumpToMenu() { return false; }
  virtual bool QueryMuteGame() { return false; }
  virtual bool QueryPaused() { return false; }
  // Called once before the handler is deleted.
  virtual void Shutdown() { closed = true; }

  bool closed = false;
};
