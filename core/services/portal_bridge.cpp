// The portal bridge: host commands, game events, the portal clock, the host-pause total and the mute.
#include "core/services/portal_bridge.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "platform/host_link.h"
#include "platform/window.h"

namespace QB50 {

namespace {

// The longest "gamemode" text the host takes: what is left of its 256-byte event buffer.
constexpr std::size_t kMaxGameMode = 216;

// The single state behind the free functions and the handler. PortalShutdown assigns a fresh value
// into the same object, so a reference taken from State() stays valid across it, while the clock
// and the link it held are released.
struct TPortalState {
  bool msn = false;
  bool zylom = false;
  bool sessionReadySent = false;
  bool menuRequest = false;
  bool restartRequest = false;
  bool hostMute = false;
  bool gameMute = false;
  bool bridgeMuted = false;
  // Meaningful only while bridgeMuted is true: the volume to put back when the last mute reason
  // goes.
  float savedVolume = 0.0f;
  bool hostPaused = false;
  bool sessionActive = false;
  bool gamePaused = false;
  bool scoreSubmitted = false;
  int32_t breakCounter = 0;
  uint32_t hostPauseStart = 0;
  uint32_t hostPauseTotal = 0;
  uint32_t lastBroadcast = 0;
  int32_t level = 0;
  int32_t sublevel = 0;
  int32_t commercialInterval = -1;
  // True until host command 7 starts a game, and again after a menu request is taken. It tells
  // that command whether to begin a first game or ask for a restart.
  bool firstStart = true;
  std::shared_ptr<TClock> clock;
  std::string commandLine;
  std::unique_ptr<Platform::HostLink> link;
  bool noLinkLogged = false;
  bool foreignLogged = false;
  bool hostClosedLogged = false;
  bool takingHostCommand = false;
};

TPortalState& State() {
  static TPortalState state;
  return state;
}

// Borrowed, not owned: it must outlive its use here. Null selects the platform's default, and
// PortalShutdown leaves it as it is.
Platform::HostSystem* gHostSystem = nullptr;

bool PortalMode() { return State().msn || State().zylom; }
// Searches the line given to PortalSetCommandLine, not the "cmdline" state that HandleState
// receives.
bool PageQuery() { return State().commandLine.find("-pq=") != std::string::npos; }
int ToInt(const char* value) { return value ? std::atoi(value) : 0; }

void EnsureClock() {
  if (!State().clock) State().clock = TClock::Create();
}

// Whole seconds of the portal clock, rounded down: 1999 ms gives 1. Host and game pauses stop this
// clock, and host command 7 sets it back.
int32_t Seconds() {
  EnsureClock();
  return State().clock->GetTime() / 1000;
}

void AddHandler() {
  TGameState::GetInstance();
  TGameState::AddHandler(new TMsnZylomHandler());
}

// Any one reason is enough to mute. The volume is saved only on the change from unmuted to muted;
// saving it again while muted would store the 0 set here and lose the player's level. Without a
// sound manager bridgeMuted is left alone, so a later call still makes the change.
void UpdateMute() {
  TPortalState& s = State();
  const bool mute = s.hostMute || s.gamePaused || s.hostPaused || s.gameMute || (s.msn && !s.sessionActive);
  TSoundManager* sound = TSoundManager::Instance();
  if (!sound) return;
  if (mute && !s.bridgeMuted) {
    s.bridgeMuted = true;
    s.savedVolume = sound->GetGroupVolume(-1);
    sound->SetMasterVolume(0.0f);
  } else if (!mute && s.bridgeMuted) {
    sound->SetMasterVolume(s.savedVolume);
    s.bridgeMuted = false;
    s.savedVolume = 0.0f;
  }
}

// Host and game pauses overlap but share one clock, which stops with the first of them and runs
// again when the last one ends. The callers run UpdateMute afterwards.
void HostPause() {
  TPortalState& s = State();
  EnsureClock();
  // A repeated pause must not move hostPauseStart, or the time already spent paused would drop out
  // of the total.
  if (s.hostPaused) return;
  s.hostPaused = true;
  s.hostPauseStart = PortalHostSystem().TickCount();
  if (s.gamePaused) return;
  s.clock->Pause();
  if (TAppServices* app = AppServices()) app->ShowCursor(false);
  PortalHostSystem().ShowSystemArrow();
}

void HostResume() {
  TPortalState& s = State();
  EnsureClock();
  if (!s.hostPaused) return;
  s.hostPaused = false;
  // The unsigned difference stays right when the tick count wraps between pause and resume.
  s.hostPauseTotal += PortalHostSystem().TickCount() - s.hostPauseStart;
  s.hostPauseStart = 0;
  // The game's own pause still holds the clock; GamePause(false) resumes it later.
  if (s.gamePaused) return;
  s.clock->Resume();
  if (TAppServices* app = AppServices()) {
    std::shared_ptr<TTexture> cursor;
    int x = 0, y = 0;
    app->GetCursorImage(cursor, x, y);
    app->SetCursorImage(cursor, x, y);
    app->ShowCursor(true);
  }
}

// The event text: name("payload").
str Event(const char* name, const str& payload) {
  return str(name) + str("(\"") + payload + str("\")");
}

void Send(const char* name, const str& payload, bool pauseAfterwards) {
  PortalSendToHost(Event(name, payload), pauseAfterwards);
}

void GamePause(bool paused) {
  TPortalState& s = State();
  if (!PortalMode()) return;
  EnsureClock();
  if (paused == s.gamePaused) return;
  s.gamePaused = paused;
  // During a host pause the clock is already stopped, so only the flag changes and no event goes
  // out. HostResume reads the flag to decide whether the clock may run.
  if (!s.hostPaused) {
    if (paused) {
      s.clock->Pause();
    } else {
      s.clock->Resume();
    }
    if (s.zylom) Send("GamePause", str(paused ? "<data>true</data>" : "<data>false</data>"), false);
  }
  UpdateMute();
}

void SetGameMute(bool muted) {
  if (!PortalMode()) return;
  State().gameMute = muted;
  UpdateMute();
}

void ScoreBroadcast(int32_t score) {
  TPortalState& s = State();
  if (!PortalMode() || !s.sessionActive) return;
  const uint32_t now = PortalHostSystem().TickCount();
  // Scores arriving too early are dropped, not queued: after a broadcast at tick 12000, one at
  // 16999 is lost and one at 17000 goes out.
  if (now - s.lastBroadcast < 5000) return;
  s.lastBroadcast = now;
  Send("ScoreBroadcast", StrPrintf("<game><score>%d</score><time>%d</time></game>", score, Seconds()), false);
}

void ScoreSubmit(int32_t score) {
  TPortalState& s = State();
  if (!PortalMode()) return;
  if (s.zylom) {
    // Restart sends nothing until this is set.
    s.scoreSubmitted = true;
    Send("ScoreSubmit",
         StrPrintf("<game><score>%d</score><time>%d</time><level>%d</level><sublevel>%d</sublevel></game>", score,
                   Seconds(), s.level, s.sublevel),
         false);
  } else {
    Send("ScoreSubmit", StrPrintf("<game><score>%d</score><time>%d</time></game>", score, Seconds()), false);
  }
}

void GameEnd() {
  if (!PortalMode()) return;
  // Cleared before the send because PortalSendToHost ends with UpdateMute, which mutes an msn game
  // that has no active session.
  State().sessionActive = false;
  Send("GameEnd", str("<gamedata></gamedata>"), true);
}

void GameBreak() {
  if (!PortalMode()) return;
  // Counted before sending, so the first break after a start by host command 7 is number 1.
  ++State().breakCounter;
  Send("GameBreak", StrPrintf("<data><breakpoint>%d</breakpoint></data>", State().breakCounter), true);
}

// The mode text as the host's buffer holds it: at most 216 bytes, cut before a UTF-8 character that would not
// fit whole, with the XML markup characters as entities so the payload stays one element.
str GameModePayload(const char* value) {
  std::string mode = value ? value : "";
  if (mode.size() > kMaxGameMode) {
    // The loop steps back while the first byte to be dropped is a UTF-8 continuation byte. With a
    // three-byte character at 215 to 217, byte 216 is one and byte 215 is not, so the text is cut
    // to 215 bytes and the character goes entirely.
    std::size_t cut = kMaxGameMode;
    while (cut > 0 && (static_cast<unsigned char>(mode[cut]) & 0xC0) == 0x80) --cut;
    mode.resize(cut);
  }
  std::string escaped;
  for (char c : mode) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return str("<data><mode>") + str(escaped.c_str()) + str("</mode></data>");
}

void GameReady(const char* mode) {
  if (!PortalMode()) return;
  Send("GameReady", GameModePayload(mode), true);
}

void LoadBroadcast(int percent) {
  // Load progress is for msn alone and ends once SessionReady has been sent.
  if (!State().msn || State().sessionReadySent) return;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  Send("LoadBroadcast", StrPrintf("<data><percentcomplete>%d</percentcomplete></data>", percent), true);
}

void SessionReady() {
  if (!PortalMode() || State().sessionReadySent) return;
  State().sessionReadySent = true;
  Send("SessionReady", str("<data></data>"), true);
}

void Restart() {
  if (!State().zylom || !PortalRestartAllowed() || !State().scoreSubmitted) return;
  PortalSendToHost(str("Restart"), false);
}

// The number after "-com_interval" and one separator character; -1 without the switch.
int32_t CommercialInterval(const char* commandLine) {
  const char* at = std::strstr(commandLine, "-com_interval");
  if (!at) return -1;
  at += std::strlen("-com_interval");
  // Skips the separator, but not the terminating zero: "-com_interval=30" gives 30, and a line
  // ending right after the switch gives 0.
  if (*at) ++at;
  return std::atoi(at);
}

str IntState(const char* key) {
  TGameState* state = TGameState::GetInstance();
  return state ? state->GetState(str(key)) : str();
}

}  // namespace

// The first four keys are consumed and report true. The others report false even when the bridge
// has acted on them.
bool TMsnZylomHandler::HandleState(const char* key, const char* value) {
  if (!key) return false;
  TPortalState& s = State();
  const std::string k = key;
  if (k == "windowmessage") {
    // The key counts as a host command only while PortalPollHost is delivering a record; at other
    // times it is swallowed without effect.
    if (s.takingHostCommand) PortalHostCommand(ToInt(value));
    return true;
  }
  if (k == "loadbroadcast") {
    LoadBroadcast(100);
    return true;
  }
  if (k == "sessionready") {
    SessionReady();
    return true;
  }
  if (k == "mute") {
    SetGameMute(ToInt(value) != 0);
    return true;
  }
  if (k == "cmdline") {
    const char* line = value ? value : "";
    // The mode decides how the line is read, so PortalStartZylom has to run before this state
    // arrives.
    if (s.zylom) {
      s.commercialInterval = CommercialInterval(line);
    } else {
      aol = std::strstr(line, "-aol") != nullptr;
    }
  } else if (k == "level") {
    // Either key refreshes both numbers, taking the other from the stored state, so that
    // ScoreSubmit reports a matching pair.
    s.level = ToInt(value);
    s.sublevel = IntState("sublevel").ToInt();
  } else if (k == "sublevel") {
    s.level = IntState("level").ToInt();
    s.sublevel = ToInt(value);
  } else if (k == "pause") {
    GamePause(ToInt(value) != 0);
  } else if (k == "breaknow") {
    GameBreak();
  } else if (k == "score") {
    ScoreBroadcast(ToInt(value));
  } else if (k == "gamemode") {
    GameReady(value);
  } else if (k == "gameover") {
    // The score comes from the stored "score" state, not from this key's value, and is sent before
    // the end of the game.
    ScoreSubmit(IntState("score").ToInt());
    GameEnd();
  } else if (k == "restartbutton") {
    Restart();
  }
  return false;
}

const char* TMsnZylomHandler::FilterState(const char* key, const char* value) {
  // Holds the text behind the returned pointer, which is good only until the next call that
  // filters one of these two keys.
  static str filtered;
  if (!key) return value;
  if (std::strcmp(key, "systemmode") == 0) {
    const char* mode = value;
    // Later tests override earlier ones: aol wins over msn, and msn over zylom.
    if (State().zylom) mode = "zylom";
    if (State().msn) mode = "msn";
    if (aol) mode = "aol";
    filtered = str(mode);
    return filtered.CStr();
  }
  if (std::strcmp(key, "restartbutton") == 0) {
    filtered = StrPrintf("%d", PortalRestartAllowed() ? 1 : 0);
    return filtered.CStr();
  }
  return value;
}

bool TMsnZylomHandler::QueryRestartMode() { return PortalTakeRestartRequest(); }
bool TMsnZylomHandler::QueryJumpToMenu() { return PortalTakeMenuRequest(); }
bool TMsnZylomHandler::QueryMuteGame() { return State().bridgeMuted; }
bool TMsnZylomHandler::QueryPaused() { return PortalMode() && State().hostPaused; }

void PortalSetCommandLine(const char* commandLine) { State().commandLine = commandLine ? commandLine : ""; }

void PortalStartMsn() {
  State().msn = true;
  EnsureClock();
  AddHandler();
}

void PortalStartZylom() {
  State().zylom = true;
  AddHandler();
}

// Sets no mode flag, so PortalMode stays false and the event functions do nothing; the handler
// still filters "systemmode" and "restartbutton".
void PortalStartAol() { AddHandler(); }

bool PortalIsActive() { return PortalMode(); }

unsigned PortalGetPausedTotal() {
  if (!PortalMode()) return 0;
  // With 3000 ms in the total and a pause begun at tick 10000, tick 10400 gives 3400.
  const TPortalState& s = State();
  // The pause under way counts at once: engine time must not run on and then jump back at the resume.
  return s.hostPauseTotal + (s.hostPaused ? PortalHostSystem().TickCount() - s.hostPauseStart : 0u);
}

bool PortalTakeRestartRequest() {
  TPortalState& s = State();
  if (!PortalMode()) return false;
  const bool requested = s.restartRequest;
  // Reading consumes the request, so one host command yields one restart.
  s.restartRequest = false;
  if (requested) {
    s.sessionActive = true;
    UpdateMute();
  }
  return requested;
}

bool PortalTakeMenuRequest() {
  TPortalState& s = State();
  if (!PortalMode()) return false;
  const bool requested = s.menuRequest;
  s.menuRequest = false;
  if (requested) {
    // The next host command 7 then counts as a first start and raises no restart request.
    s.firstStart = true;
    s.sessionActive = false;
    UpdateMute();
  }
  return requested;
}

bool PortalRestartAllowed() {
  EnsureClock();
  // Only a zylom "cmdline" sets an interval, so the other modes end here. With an interval of 30,
  // a restart is allowed from second 31 of the portal clock.
  if (State().commercialInterval <= -1) return false;
  return Seconds() > State().commercialInterval;
}

void PortalHostCommand(int command) {
  TPortalState& s = State();
  if (!PortalMode()) return;
  switch (command) {
    case 1: s.menuRequest = true; break;
    case 2: s.hostMute = true; break;
    case 3: s.hostMute = false; break;
    case 4:
      if (PageQuery()) PortalHostSystem().ReleaseMouseCapture();
      HostPause();
      break;
    case 5:
    case 6:
    case 9:
    case 10: HostResume(); break;
    case 7:
      s.sessionActive = true;
      s.lastBroadcast = 0;
      // Cleared before HostResume, which would otherwise return early and leave the clock stopped
      // and the cursor untouched. HostResume also makes sure the clock exists before it is reset
      // below.
      s.gamePaused = false;
      HostResume();
      s.clock->Reset();
      s.clock->Resume();
      s.breakCounter = 0;
      if (s.firstStart) {
        s.firstStart = false;
      } else {
        s.restartRequest = true;
      }
      break;
    case 8: s.restartRequest = true; break;
    default: break;
  }
  UpdateMute();
}

void PortalSendToHost(const str& text, bool pauseAfterwards) {
  TPortalState& s = State();
  // With "-pq=" on the command line nothing is posted and no pause follows; the session simply
  // counts as active.
  if (PageQuery()) {
    s.sessionActive = true;
    return;
  }
  // A zylom game is not paused by its own events; in msn mode the pause lasts until the host sends
  // a resuming command.
  if (s.zylom) pauseAfterwards = false;
  if (s.link) {
    // Eight bytes a message, the terminating zero in the last one; the bytes after it are zero.
    const char* bytes = text.CStr();
    // The zero is part of the length: "Restart" (7 bytes) fits one message, while a text of 8
    // bytes needs a second one holding only zeros.
    const std::size_t length = std::size_t(text.ByteLength()) + 1;
    for (std::size_t at = 0; at < length; at += 8) {
      uint8_t chunk[8] = {};
      for (std::size_t i = 0; i < 8 && at + i < length; ++i) chunk[i] = uint8_t(bytes[at + i]);
      // The first byte goes lowest: "Restart" gives w = 0x74736552 and l = 0x00747261.
      const uint32_t w = uint32_t(chunk[0]) | uint32_t(chunk[1]) << 8 | uint32_t(chunk[2]) << 16 | uint32_t(chunk[3]) << 24;
      const uint32_t l = uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 | uint32_t(chunk[6]) << 16 | uint32_t(chunk[7]) << 24;
      s.link->Post(Platform::WM_USER, w, l);
    }
  } else if (!s.noLinkLogged) {
    s.noLinkLogged = true;
    LogWrite("PortalSendToHost: no host link; the events to the host are dropped");
  }
  if (pauseAfterwards) HostPause();
  UpdateMute();
}

void PortalSetHostLink(std::unique_ptr<Platform::HostLink> link) { State().link = std::move(link); }
Platform::HostLink* PortalGetHostLink() { return State().link.get(); }

void PortalSetHostSystem(Platform::HostSystem* system) { gHostSystem = system; }
Platform::HostSystem& PortalHostSystem() { return gHostSystem ? *gHostSystem : Platform::DefaultHostSystem(); }

void PortalPollHost(TPortalDeliverFn deliver) {
  TPortalState& s = State();
  if (!s.link || !deliver) return;
  Platform::HostRecord record;
  // The link is tested again each round because delivering a command may run code that replaces or
  // drops it.
  while (s.link && s.link->Receive(record)) {
    if (record.message != Platform::WM_USER) {
      // The host sends commands only: no other window message is let in through the link.
      if (!s.foreignLogged) {
        s.foreignLogged = true;
        LogWrite(StrPrintf("PortalPollHost: message %u from the host ignored", record.message));
      }
      continue;
    }
    // Set only around the delivery, so HandleState can tell a host command from a "windowmessage"
    // state raised elsewhere.
    s.takingHostCommand = true;
    deliver(record.message, record.wparam, record.lparam);
    State().takingHostCommand = false;
  }
  if (s.link && s.link->HostClosed() && !s.hostClosedLogged) {
    s.hostClosedLogged = true;
    LogWrite(str("PortalPollHost: the host closed its side of the link; no command comes from it any more"));
  }
}

void PortalShutdown() { State() = TPortalState(); }

}  // namespace QB50
