// Play metrics: status values, stopwatches, block declarations and the records they become.
#include "core/services/metrics_handler.h"

#include <tinyxml.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"
#include "platform/files.h"

namespace QB50 {

namespace {

// Atomic because FormatRecord loads it while SetMetricsDateSource may swap it; while it is null,
// records take their date from Platform::LocalNow.
std::atomic<TLocalDateSource> gDateSource{nullptr};

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The text after the first n bytes of s, empty when s is not longer.
const char* After(const str& s, int n) { return s.ByteLength() > n ? s.CStr() + n : ""; }

// Line ends inside a field would split the record.
std::string OneLine(const str& text) {
  std::string out = text.CStr();
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// A field of a record: quotes doubled, the whole in quotes unless it begins with a digit and has no comma
// (numbers stand bare).
std::string Field(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  const bool bare = !text.empty() && text[0] >= '0' && text[0] <= '9' && text.find(',') == std::string::npos;
  return bare ? doubled : "\"" + doubled + "\"";
}

}  // namespace

// Hands back the source that was set before, so a caller can put it back later.
TLocalDateSource SetMetricsDateSource(TLocalDateSource source) { return gDateSource.exchange(source); }

str TStatusValue::GetValue(const TMetricsRecorder& recorder) const { return recorder.GetStatus(key_); }

// Whole seconds, rounded down: a timer at 2999 ms yields 2. Peeking leaves the recorder unchanged,
// and a timer that was never set counts as 0.
str TElapsedTimeValue::GetValue(const TMetricsRecorder& recorder) const {
  return StrPrintf("%d", recorder.PeekTimer(timer_) / 1000);
}

// The values are read now, not when the block was declared, and come out in the order they were
// added.
std::vector<str> TStatusBlock::Evaluate(const TMetricsRecorder& recorder) const {
  std::vector<str> texts;
  texts.reserve(values_.size());
  for (const auto& value : values_) texts.push_back(value->GetValue(recorder));
  return texts;
}

TMetricsRecorder::TMetricsRecorder() : sessionStart_(uint32_t(GetAppTimer())), fileName_("/metrics.txt") {}

// Milliseconds of this session plus those of earlier ones. The subtraction is unsigned, so it
// still gives the right span when the application timer wraps between the two readings.
uint32_t TMetricsRecorder::GetTotalElapsed() const { return uint32_t(GetAppTimer()) - sessionStart_ + storedTotal_; }

int32_t TMetricsRecorder::PeekTimer(const str& name) const {
  auto it = timers_.find(name);
  if (it == timers_.end()) return 0;
  // Running timers hold minus the application time at which they would have read 0.
  return it->second < 0 ? int32_t(uint32_t(GetAppTimer()) + uint32_t(it->second)) : it->second;
}

// Unlike PeekTimer, this leaves an entry at 0 behind for a name that was not known.
int32_t TMetricsRecorder::ReadTimer(const str& name) {
  timers_.try_emplace(name, 0);
  return PeekTimer(name);
}

// The sign of a timer is its state: zero or more is a stopped reading, below zero a running one.
// Started from 0 at time 500 it holds -500; stopped at 2000 it holds 1500; started again at 5000
// it holds -3500, which PeekTimer reads as 2500 at time 6000.
void TMetricsRecorder::UpdateTimer(const str& key, const str& value) {
  int32_t& t = timers_[key];
  // The timer's name follows the 12-letter prefix and one separator character, and the value sets
  // its reading directly, in milliseconds.
  if (StartsWith(key.CStr(), "elapsed-time")) {
    timers_[str(After(key, 13))] = std::atoi(value.CStr());
    return;
  }
  const uint32_t now = uint32_t(GetAppTimer());
  if (value == str("0")) {
    if (t < 0) t = int32_t(uint32_t(t) + now);
  } else if (StartsWith(value.CStr(), "restart")) {
    t = int32_t(0u - now);
  } else if (t >= 0) {
    // Reached by a value other than "0" or a restart. A timer that already runs is left alone, so
    // setting the state again does not lose time.
    t = int32_t(uint32_t(t) - now);
  }
}

str TMetricsRecorder::GetStatus(const str& key) const {
  auto it = status_.find(key);
  return it == status_.end() ? str("") : it->second;
}

// The first folder wins for the recorder's whole life; naming the same one again succeeds without
// reading the time file a second time.
bool TMetricsRecorder::SetDataFolder(const str& folder) {
  if (dataFolder_.HasText()) return folder == dataFolder_;
  if (folder.IsEmpty()) return false;
  dataFolder_ = folder;
  UpdatePaths();
  ReadTimeFile();
  return true;
}

// One leading slash is accepted and dropped, so "/a.txt" and "a.txt" name the same file. A refused
// name leaves the earlier one in force.
bool TMetricsRecorder::SetFileName(const str& name) {
  const std::string bare = name.CStr()[0] == '/' ? name.CStr() + 1 : name.CStr();
  // The metrics file stays inside the data folder.
  if (bare.empty() || bare.find('/') != std::string::npos || bare.find("..") != std::string::npos) return false;
  fileName_ = str(("/" + bare).c_str());
  UpdatePaths();
  return true;
}

void TMetricsRecorder::UpdatePaths() {
  // Both paths stay empty until a folder is known, and the methods that read or write files take
  // an empty path as nothing to do.
  if (dataFolder_.IsEmpty()) return;
  outputPath_ = dataFolder_ + fileName_;
  timePath_ = dataFolder_ + str("/time.dat");
}

void TMetricsRecorder::ReadTimeFile() {
  Platform::DiskStream file;
  if (timePath_.IsEmpty() || !file.Open(timePath_.CStr(), "rb")) return;
  // One byte more than a valid file holds, so that a longer file is told apart from one of exactly
  // 4 bytes.
  uint8_t bytes[5] = {};
  const size_t n = file.Read(bytes, sizeof bytes);
  if (n != 4) {
    LogWrite(StrPrintf("ERROR: Metrics: %s holds %d bytes, not 4: the play time of earlier sessions is not counted",
                       timePath_.CStr(), int(n)));
    return;
  }
  // Lowest byte first, whatever the machine's own order: 10 27 00 00 in hex is 10000 ms. It
  // assigns and does not add, so reading the file again cannot count earlier sessions twice.
  storedTotal_ = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void TMetricsRecorder::WriteTimeFile() const {
  Platform::DiskStream file;
  if (timePath_.IsEmpty() || !file.Open(timePath_.CStr(), "wb")) return;
  // The total already includes the stored time, so it replaces the file's old content.
  const uint32_t total = GetTotalElapsed();
  const uint8_t bytes[4] = {uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
  file.Write(bytes, sizeof bytes);
}

// A record is the name, date, time, total play time in whole seconds and then the values,
// separated by commas.
std::string TMetricsRecorder::FormatRecord(const str& name, const std::vector<str>& values) const {
  const TLocalDateSource source = gDateSource.load();
  const Platform::LocalDateTime d = source ? source() : Platform::LocalNow();
  std::string line = OneLine(name);
  // The name stands bare unless it holds a comma or a quote, unlike the values, which are quoted
  // by default.
  if (line.find_first_of(",\"") != std::string::npos) line = Field(line);
  line += StrPrintf(",%02d.%02d.%04d,%02d:%02d:%02d,%u", d.day, d.month, d.year, d.hour, d.minute, d.second,
                    GetTotalElapsed() / 1000)
              .CStr();
  for (const str& value : values) line += "," + Field(OneLine(value));
  return line + "\r\n";
}

void TMetricsRecorder::WriteRecord(const str& name, const std::vector<str>& values) const {
  // The file is opened in append mode for each record and closed again; binary mode keeps the line
  // end exactly as FormatRecord made it.
  Platform::DiskStream file;
  if (outputPath_.IsEmpty() || !file.Open(outputPath_.CStr(), "ab")) return;
  const std::string line = FormatRecord(name, values);
  file.Write(line.data(), line.size());
}

TMetricsGameStateHandler::TMetricsGameStateHandler() = default;

TMetricsGameStateHandler::~TMetricsGameStateHandler() { WriteComputerSpecs(); }

// There is no timer behind this: the handler's entry points call it, so a block is written at the
// first call after its minute is reached. The loop looks only at the first block and stops there
// if it is not due, which relies on the blocks being ordered by minutes.
void TMetricsGameStateHandler::CheckElapsedBlocks() {
  if (!active_) return;
  while (!elapsedBlocks_.empty()) {
    auto first = elapsedBlocks_.begin();
    // A block still being declared waits for its end.
    if (int64_t(recorder_.GetTotalElapsed() / 60000) < first->first || &first->second == current_) return;
    WriteRecord(first->second, recorder_);
    elapsedBlocks_.erase(first);
  }
}

// Parses block declarations that arrive as state changes: a "begin-" key opens a block, "add-"
// keys fill it, an "end-" key closes it. True means the key belonged to a declaration and is
// consumed.
bool TMetricsGameStateHandler::ReadSpecification(const str& key, const str& value) {
  const char* k = key.CStr();
  switch (state_) {
    case kNoBlock:
      if (key == str("begin-status")) {
        statusBlock_ = std::make_unique<TStatusBlock>(value);
        current_ = statusBlock_.get();
        state_ = kStatusBlock;
      } else if (key == str("begin-session")) {
        // A name used before finds its old block again, and new values are added after the ones it
        // has.
        current_ = &sessionBlocks_[value];
        current_->SetName(value);
        state_ = kSessionBlock;
      } else if (StartsWith(k, "begin-elapsed")) {
        state_ = kElapsedBlock;
        current_ = nullptr;
        const int minutes = std::atoi(After(key, 14));
        // The state stays kElapsedBlock with no current block, so the "add-" keys that follow are
        // swallowed until the "end-" key.
        if (minutes == 0) {
          recorder_.WriteRecord(str("TEarlyLookHandlerError"), {str("Incorrect time value in: ") + key});
        } else if (int64_t(recorder_.GetStoredTotal() / 60000) < minutes) {
          current_ = &elapsedBlocks_[minutes];
          current_->SetName(value);
        } else {
          // Reached in an earlier session: the block never becomes a record.
          state_ = kDiscarded;
        }
      } else {
        return false;
      }
      return true;
    case kSessionBlock:
    case kStatusBlock:
    case kElapsedBlock:
      if (StartsWith(k, "end-")) {
        // A status block becomes a record as soon as it is closed; session blocks wait for
        // Shutdown and elapsed blocks for their minute.
        if (state_ == kStatusBlock && statusBlock_) {
          WriteRecord(*statusBlock_, recorder_);
          statusBlock_.reset();
        }
        current_ = nullptr;
        state_ = kNoBlock;
      } else if (current_ && key == str("add-state")) {
        current_->AddValue(std::make_shared<TStatusValue>(value));
      } else if (current_ && key == str("add-timer")) {
        current_->AddValue(std::make_shared<TElapsedTimeValue>(value));
      } else if (current_ && key == str("add-value")) {
        current_->AddValue(std::make_shared<TConstValue>(value));
      }
      // Inside a block even an unknown key is consumed, so it reaches neither the timers nor the
      // status values.
      return true;
    case kDiscarded:
      if (StartsWith(k, "end-")) state_ = kNoBlock;
      return true;
  }
  return false;
}

bool TMetricsGameStateHandler::HandleState(const char* key, const char* value) {
  // Comes before the change is applied, so a block that is due records the values as they were
  // until now.
  CheckElapsedBlocks();
  const str k(key), v(value);
  if (ReadSpecification(k, v)) return true;
  if (k == str("commondatadir")) return false;
  if (k == str("userdatadir")) {
    const str before = recorder_.GetDataFolder();
    if (!recorder_.SetDataFolder(v)) {
      if (before.HasText())
        LogWrite(StrPrintf("Metrics: the data folder stays %s; \"userdatadir\" %s is ignored", before.CStr(), value));
      return false;
    }
    // Only the first accepted folder switches the handler on.
    if (before.IsEmpty()) {
      SetSetting("collectspecs", v);
      active_ = true;
    }
    return false;
  }
  if (k == str("outputfile")) {
    if (!recorder_.SetFileName(v)) {
      LogWrite(StrPrintf("Metrics: \"outputfile\" %s is not a bare file name; it is ignored", value));
      return false;
    }
    recorder_.ReadTimeFile();
    active_ = recorder_.GetDataFolder().HasText();
    return false;
  }
  // An ordinary state also drives a stopwatch of the same name: setting "level" to 3 starts the
  // timer "level", setting it to 0 stops it.
  recorder_.UpdateTimer(k, v);
  recorder_.SetStatus(k, v);
  return false;
}

const char* TMetricsGameStateHandler::FilterState(const char* key, const char* value) {
  CheckElapsedBlocks();
  if (!StartsWith(key, "elapsed-time")) return value;
  const str k(key);
  // The timer's milliseconds, right-aligned to 12 characters, take the place of the stored value.
  // The text lives in a member because the caller receives a bare pointer.
  filtered_ = StrPrintf("%12d", recorder_.ReadTimer(str(After(k, 13)))).CStr();
  return filtered_.c_str();
}

// This and the three queries below serve as a clock tick for elapsed blocks; the answer false
// leaves the decision to other handlers.
bool TMetricsGameStateHandler::QueryRestartMode() {
  CheckElapsedBlocks();
  return false;
}

bool TMetricsGameStateHandler::QueryJumpToMenu() {
  CheckElapsedBlocks();
  return false;
}

bool TMetricsGameStateHandler::QueryMuteGame() {
  CheckElapsedBlocks();
  return false;
}

bool TMetricsGameStateHandler::QueryPaused() {
  CheckElapsedBlocks();
  return false;
}

void TMetricsGameStateHandler::Shutdown() {
  for (auto& [name, block] : sessionBlocks_) WriteRecord(block, recorder_);
  sessionBlocks_.clear();
  // The open session block was just destroyed with the map, so current_ must not keep pointing to
  // it.
  if (state_ == kSessionBlock) {
    current_ = nullptr;
    state_ = kNoBlock;
  }
  TGameStateHandler::Shutdown();
}

void TMetricsGameStateHandler::WriteComputerSpecs() {
  const str folder = recorder_.GetDataFolder();
  if (recorder_.GetOutputPath().IsEmpty()) return;
  // The platform answers "getspecs" by putting its description of the machine in "specs".
  SetSetting("getspecs", folder);
  const str specs = GetSetting("specs");
  if (specs.IsEmpty()) return;
  TiXmlDocument doc("specs");
  if (!XmlParseText(doc, specs.CStr(), size_t(specs.ByteLength()), TIXML_DEFAULT_ENCODING)) {
    if (!XmlRefusedForDepth(doc))
      LogWrite(StrPrintf("TMetricsGameStateHandler: the computer's description does not read: %s", doc.ErrorDesc()));
    return;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return;
  // Names and texts are gathered side by side, with an empty text for an element without one, so
  // that column n of both records belongs to the same element.
  std::vector<str> names, texts;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    names.push_back(str(e->Value()));
    texts.push_back(str(e->GetText() ? e->GetText() : ""));
  }
  recorder_.WriteRecord(str("ComputerSpecFields"), names);
  recorder_.WriteRecord(str("ComputerSpecs"), texts);
}

}  // namespace QB50
