// Play metrics: a game-state handler that keeps the latest status values and a stopwatch per key, reads the
// metrics blocks the game declares through state changes, and appends their records to the metrics file in the
// per-user folder; "time.dat" there keeps the running time over all sessions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/str.h"
#include "core/services/game_state_handler.h"
#include "platform/system.h"

namespace QB50 {

class TMetricsRecorder;

// One value of a block, evaluated when the block's record is written.
class TGameStateValue {
 public:
  virtual ~TGameStateValue() = default;
  virtual str GetValue(const TMetricsRecorder& recorder) const = 0;
};

class TConstValue : public TGameStateValue {
 public:
  explicit TConstValue(const str& text) : text_(text) {}
  str GetValue(const TMetricsRecorder&) const override { return text_; }

 private:
  str text_;
};

// The latest value of a status key (empty when it never arrived).
class TStatusValue : public TGameStateValue {
 public:
  explicit TStatusValue(const str& key) : key_(key) {}
  str GetValue(const TMetricsRecorder& recorder) const override;

 private:
  str key_;
};

// A stopwatch's reading in whole seconds.
class TElapsedTimeValue : public TGameStateValue {
 public:
  explicit TElapsedTimeValue(const str& timer) : timer_(timer) {}
  str GetValue(const TMetricsRecorder& recorder) const override;

 private:
  str timer_;
};

// A named list of values that becomes one record.
class TStatusBlock {
 public:
  explicit TStatusBlock(const str& name = str()) : name_(name) {}
  virtual ~TStatusBlock() = default;
  const str& GetName() const { return name_; }
  void SetName(const str& name) { name_ = name; }
  void AddValue(std::shared_ptr<TGameStateValue> value) { values_.push_back(std::move(value)); }
  std::vector<str> Evaluate(const TMetricsRecorder& recorder) const;

 private:
  str name_;
  std::vector<std::shared_ptr<TGameStateValue>> values_;
};

// The local date and time a record is stamped with; tests install a fixed one.
using TLocalDateSource = Platform::LocalDateTime (*)();
// Installs a source (null goes back to the system's local time); returns the previous one.
TLocalDateSource SetMetricsDateSource(TLocalDateSource source);

// The status values, the stopwatches, the running total and the files the records and the total go to.
class TMetricsRecorder {
 public:
  TMetricsRecorder();

  // Milliseconds of play over every session: this session's time on the application timer plus "time.dat".
  uint32_t GetTotalElapsed() const;
  uint32_t GetStoredTotal() const { return storedTotal_; }

  // A stopwatch's reading in milliseconds; an unknown one reads 0 (Peek leaves it unknown, Read adds it).
  int32_t PeekTimer(const str& name) const;
  int32_t ReadTimer(const str& name);
  // The stopwatch of a status key: "0" stops it, a value beginning with "restart" runs it from 0, any other
  // value keeps it running. A key "elapsed-time" + one character + a name sets that name's stopwatch instead.
  void UpdateTimer(const str& key, const str& value);

  str GetStatus(const str& key) const;
  void SetStatus(const str& key, const str& value) { status_[key] = value; }

  // Fixes the folder of "metrics.txt" and "time.dat" and reads the total; only the first non-empty folder
  // counts (false for a later, different one).
  bool SetDataFolder(const str& folder);
  const str& GetDataFolder() const { return dataFolder_; }
  // Another name for the metrics file in the data folder (a bare file name; "/" in front is optional). False,
  // and nothing changes, for a name with a further "/" or with "..".
  bool SetFileName(const str& name);
  // Empty until the data folder is known.
  const str& GetOutputPath() const { return outputPath_; }

  void ReadTimeFile();
  void WriteTimeFile() const;

  // name,dd.mm.yyyy,hh:mm:ss,seconds,values... with CR LF: the line a record appends.
  std::string FormatRecord(const str& name, const std::vector<str>& values) const;
  // Appends the record to the output path; dropped when there is none or it cannot be opened.
  void WriteRecord(const str& name, const std::vector<str>& values) const;

 private:
  void UpdatePaths();

  std::map<str, str> status_;
  std::map<str, int32_t> timers_;  // t >= 0 stopped at t ms; t < 0 running since the timer read -t ms ago at 0
  uint32_t sessionStart_ = 0;
  uint32_t storedTotal_ = 0;
  str dataFolder_;
  str fileName_;
  str outputPath_;
  str timePath_;
};

// The handler behind play metrics. Subclasses decide how a block's record is written.
class TMetricsGameStateHandler : public TGameStateHandler {
 public:
  TMetricsGameStateHandler();
  // Writes the computer description records; subclasses write due blocks and the total before.
  ~TMetricsGameStateHandler() override;

  bool HandleState(const char* key, const char* value) override;
  // "elapsed-time" + one character + a timer name reads that stopwatch in milliseconds, right-aligned in 12
  // characters; other keys pass unchanged.
  const char* FilterState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPaused() override;
  // Writes the session blocks' records in name order.
  void Shutdown() override;

  virtual void WriteRecord(TStatusBlock& block, TMetricsRecorder& recorder) = 0;

  TMetricsRecorder& GetRecorder() { return recorder_; }

 protected:
  // Writes and forgets every elapsed block whose minute count the total has reached.
  void CheckElapsedBlocks();

 private:
  enum BlockState { kNoBlock = 0, kSessionBlock = 1, kStatusBlock = 2, kElapsedBlock = 3, kDiscarded = 4 };
  // True when the change belongs to a block declaration (and is taken).
  bool ReadSpecification(const str& key, const str& value);
  void WriteComputerSpecs();

  TMetricsRecorder recorder_;
  bool active_ = false;
  BlockState state_ = kNoBlock;
  TStatusBlock* current_ = nullptr;
  std::unique_ptr<TStatusBlock> statusBlock_;
  std::map<str, TStatusBlock> sessionBlocks_;
  std::map<int32_t, TStatusBlock> elapsedBlocks_;
  std::string filtered_;
};

}  // namespace QB50
