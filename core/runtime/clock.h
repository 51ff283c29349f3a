// The engine's millisecond time sources: the application timer that tasks read when they have no clock of
// their own, and the pausable TClock that a group of animations can share.
#pragma once

#include <cstdint>
#include <memory>

namespace QB50 {

// Class identity for the kind tests: the address of a class's static GetClassId function.
using TClassId = void (*)();

// A replacement source of application time (milliseconds, 32-bit, may wrap).
using TTimerSource = int32_t (*)();

// The application timer as tasks and clocks read it: the platform's millisecond clock unless a source was
// installed. The application object installs its own timer here once it exists; tests install a fake one so
// they never wait for real time.
int32_t GetAppTimer();
// Installs a source (null goes back to the platform clock); returns the previous one.
TTimerSource SetAppTimerSource(TTimerSource source);

// A clock that can be paused: while paused its time stands still, and on resuming it continues from there.
// Made only through Create, since tasks share it by shared pointer.
class TClock : public std::enable_shared_from_this<TClock> {
 public:
  static std::shared_ptr<TClock> Create();
  static void GetClassId();

  virtual const char* GetClassName() const { return "TClock"; }
  virtual bool IsKindOf(TClassId id) const { return id == &TClock::GetClassId; }
  virtual bool IsA(TClassId id) const { return IsKindOf(id); }
  virtual ~TClock() = default;

  // Continues a paused clock; a clock that never ran starts counting from 0.
  virtual void Resume();
  // Stops the time; true when the clock was paused already (nothing changes then).
  virtual bool Pause();
  // Back to 0 and paused.
  virtual void Reset();
  virtual int32_t GetTime() const;
  // Makes the clock read t now; the paused state stays as it is.
  virtual void SetTime(int32_t t);

  bool IsPaused() const { return paused_; }

 protected:
  TClock() = default;

 private:
  bool paused_ = true;
  bool started_ = false;
  int32_t start_ = 0;        // application time of the last SetTime
  int32_t offset_ = 0;       // clock time set by the last SetTime
  int32_t pausedAt_ = 0;     // where the clock stands while paused
  int32_t pausedTotal_ = 0;  // ms spent paused since the last SetTime
};

}  // namespace QB50
