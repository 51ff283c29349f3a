-- The UI library of the window scripts: constants, the style stack, the declarative dialog builder, modal
-- dialogs and the message loop, movies and splash screens, asset preloads and animation-script helpers, on top
-- of the globals the window-script host binds.

-- Alignment bits, button kinds and layout bases.
kHAlignLeft = 0
kHAlignCenter = 1
kHAlignRight = 2
kVAlignTop = 0
kVAlignCenter = 4
kVAlignBottom = 8
kNoWrap = 16
kPush = 0
kToggle = 1
kRadio = 2
kAllLayers = -1
kCenter = 80000
kMax = 160000
kDefault = 128
kPushButtonAlignment = kHAlignCenter + kVAlignCenter
kRadioButtonAlignment = kHAlignLeft + kVAlignCenter
kToggleButtonAlignment = kHAlignCenter + kVAlignCenter

-- Window message types.
kGeneric = 0
kCloseWindow = kGeneric + 1
kDefaultAction = kCloseWindow + 1
kButtonPress = kDefaultAction + 1
kPressAnyKey = kButtonPress + 1
kQuitNow = kPressAnyKey + 1
kModalClosed = kQuitNow + 1
kTextEditChanged = kModalClosed + 1
kCommandOnly = kTextEditChanged + 1
kSliderValChanged = kCommandOnly + 1
kSliderMouseUp = kSliderValChanged + 1
kSliderPageUp = kSliderMouseUp + 1
kSliderPageDown = kSliderPageUp + 1
kLowMemoryWarning = kSliderPageDown + 1
kUserMessageBase = 1000

kTimePause = -1
kTimeDefault = -2

-- Names of game-state values and settings.
kCmdLine = "cmdline"
kLevel = "level"
kSubLevel = "sublevel"
kPause = "pause"
kMute = "mute"
kBreakNow = "breaknow"
kScore = "score"
kGameMode = "gamemode"
kGameOver = "gameover"
kRestartButton = "restartbutton"
kSystemMode = "systemmode"
kMaxLevel = "maxlevel"
kCheatMode = "cheatmode"
kComputerId = "computerid"
kGameName = "gamename"
kGameVersion = "version"
kEncryptionKey = "encryptionkey"
kHiscoreLocalOnly = "hiscorelocal"
kHiscoreAnonymous = "hiscoreanon"

-- Global state.
gCurrentDefaultStyle = {}
gParent = {}
idtable = {}
gCurID = 100
gBeginGroup = 0
gClosedWindows = {}
gCommandQueue = {}
gMessageQueue = {}
gDialogTable = {}
gAnimData = {}
gReturnValue = nil
gDeferredCommand = nil

-- The dialog builder --------------------------------------------------------------------------------------

function DoWindow(table)
  table.beginGroup = gBeginGroup
  gBeginGroup = 0
  GenericCreate(table)
  MakeDialog(table)
  PopWindow()
end

function MakeDialog(table)
  local style = gCurrentDefaultStyle
  if table.name and table.name ~= "" then
    SetWindowName(table.name)
  end
  for _, element in ipairs(table) do
    element()
  end
  typename = table.typename
  gCurrentDefaultStyle = style
  if typename then
    PostCreate(table, typename)
  end
end

function Creating(typeName, table)
end

function CustomCreator(...)
end

function Group(table)
  return function() MakeDialog(table) end
end

function SelectLayer(n)
  return function() DoSelectLayer(n) end
end

function FitToChildren()
  return function() DoFitToChildren() end
end

function BeginGroup()
  return function() SetBeginGroup() end
end

function SetBeginGroup(...)
  gBeginGroup = 1
end

function GetTag(table, key, noDefault)
  local value = table[key]
  if value ~= nil and value ~= false then
    return value
  end
  if not noDefault then
    return GetTag(gCurrentDefaultStyle, key, true)
  end
  if table.parent then
    return GetTag(table.parent, key, true)
  end
  return nil
end

function SetDefaultStyle(style)
  gCurrentDefaultStyle = style
end

function SetStyle(style)
  return function() gCurrentDefaultStyle = style end
end

function AppendStyle(style)
  return function()
    style.parent = gCurrentDefaultStyle
    gCurrentDefaultStyle = style
  end
end

function ModifyStyle(table)
  return function()
    for key, value in pairs(table) do
      gCurrentDefaultStyle[key] = value
    end
  end
end

function PopStyle()
  return function()
    if gCurrentDefaultStyle.parent then
      gCurrentDefaultStyle = gCurrentDefaultStyle.parent
    end
  end
end

function SetFocus(name)
  RealSetFocus(name)
end

function SetDefault(...)
  return function() end
end

function DistributeX(n)
  divisor = n + 1
  d = {}
  for i = 1, n do
    d[i] = i / divisor * gDialogWidth
  end
  return d
end

function DistributeY(n)
  local divide = n + 1
  local t = {}
  for i = 1, n do
    t[i] = i / divide * gDialogHeight
  end
  return t
end

function Color(r, g, b, a)
  if not a then
    a = 255
  end
  return { r / 255, g / 255, b / 255, a / 255 }
end

function FColor(r, g, b, a)
  if not a then
    a = 1
  end
  return { r, g, b, a }
end

function Push(value)
  table.insert(gParent, 1, value)
end

function Pop()
  table.remove(gParent, 1)
end

-- Modal dialogs and messages ------------------------------------------------------------------------------

function ReadFile(file)
  return dofile(file)
end

-- A dialog file that fails leaves no empty modal window on top, which would take every input from the
-- windows below it for good; the error still goes to the caller.
local function ReadModalFile(id, file)
  local ok, problem = pcall(ReadFile, file)
  if not ok then
    DoPopModal(id)
    error(problem, 0)
  end
end

function DoModal(file)
  local id = PushModal(file)
  ReadModalFile(id, file)
  DoFitToChildren()
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function DoMainWindow(file)
  PushModal(file)
  local depth = GetWindowDepth()
  ReadFile(file)
  DoFitToChildren()
  repeat
    gLastMessage = WaitForMessage()
  until GetWindowDepth() < depth
end

function DisplayDialog(table)
  local file = table[1]
  if not file or file == "" then
    DebugOut("DisplayDialog called with empty script; aborting")
    return
  end
  local id = PushModal(file)
  gDialogTable = table
  ReadModalFile(id, file)
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function SwapToModal(file)
  ClearModalChildren()
  ReadFile(file)
  DoFitToChildren()
end

function ModalReturn(value)
  gReturnValue = value
end

function CloseWindow(value)
  PostMessage(CreateCloseMessage())
  if value ~= nil and value ~= false then
    ModalReturn(value)
  end
end

function PopModal(id)
  DoPopModal(id)
end

function WaitForCloseMessage(id)
  while true do
    local message = WaitForMessage()
    gLastMessage = message
    if message and message.type == kModalClosed then
      if message.name == id then
        return
      end
      gClosedWindows[message.name] = true
    end
    if gClosedWindows[id] then
      gClosedWindows[id] = nil
      return
    end
  end
end

-- The message or command that arrived last is handled first.
function WaitForMessage(ms, noQueue)
  while true do
    if not noQueue and #gMessageQueue > 0 then
      return table.remove(gMessageQueue)
    end
    local message, command = HandleGetMessage(ms)
    if command then
      gYieldResult = command()
    elseif #gCommandQueue > 0 then
      local queued = table.remove(gCommandQueue)
      gYieldResult = queued()
      if message then
        table.insert(gMessageQueue, message)
      end
    else
      return message
    end
  end
end

function FlushMessages()
  while HandleGetMessage(1) do
  end
  gCommandQueue = {}
  gMessageQueue = {}
end

function Pause(ms, keyEnds)
  local finish = GetTimer() + ms
  while GetTimer() < finish do
    local message = WaitForMessage(finish - GetTimer(), true)
    if message then
      if keyEnds and message.type == kPressAnyKey then
        return
      end
      table.insert(gMessageQueue, message)
    end
  end
end

function Yield(...)
  return coroutine.yield(...)
end

function GetString(label, a1, a2, a3, a4, a5)
  local function text(value)
    if value == nil or value == false then
      return ""
    end
    return tostring(value)
  end
  return _GetString(label, text(a1), text(a2), text(a3), text(a4), text(a5))
end

function SetBitmap(name, image, number)
  _SetBitmap(name, image, number or 1)
end

function RegisterHotkey(key, button)
  if key and button then
    _RegisterHotkey(key, button)
  end
end

function SetState(name, value)
  if value == true then
    value = 1
  elseif value == false then
    value = 0
  end
  if _SetState then
    _SetState(tostring(name), tostring(value))
  end
end

-- Movies and splash screens -------------------------------------------------------------------------------
-- The movie calls run outside the script's coroutine: the host runs gDeferredCommand when the script yields
-- and resumes it with the result.

local function Deferred(f)
  gDeferredCommand = f
  return Yield()
end

function StartMovie(movie, translate, allowInput)
  DebugOut("StartMovie: Movie:" .. tostring(movie) .. " Translate:" .. tostring(translate) .. "  AllowInput:" ..
    tostring(allowInput))
  local result = Deferred(function() return _StartMovie(movie, translate, allowInput) end)
  DebugOut("StartMovie xResult = " .. tostring(result))
  return result
end

function IsMoviePlaying()
  return Deferred(function() return _IsMoviePlaying() end)
end

function SetMovieVariable(name, value)
  return Deferred(function() return _SetMovieVariable(name, value) end)
end

function GetMovieVariable(name, default)
  return Deferred(function() return _GetMovieVariable(name, default) end)
end

function DisplaySplash(movie, image, ms)
  local id = PushModal("DisplaySplash")
  local translate = GetTag({}, "translate") or false
  local allowInput = GetTag({}, "allowInput") or false
  local inMovie = StartMovie(movie, translate, allowInput)
  local finish = GetTimer() + ms
  local disableAbort = GetTag({}, "disableAbort") or false
  if not inMovie then
    local overlay = GetTag({}, "splashoverlay") or Group({})
    if not image then
      return
    end
    -- Without an image window type there is nothing to show, and the wait below is skipped.
    if Bitmap then
      MakeDialog({ Bitmap{ name = "splashimage", image = image, autoscale = true, overlay } })
    end
    UpdateWindow()
    Pause(50)
    UpdateWindow()
    Pause(50)
  end
  if inMovie or ImageLoaded("splashimage") == true then
    while true do
      local message = WaitForMessage(1)
      if not inMovie and GetTimer() >= finish then
        DebugOut("timeout!")
        break
      end
      if message then
        if message.type == kCloseWindow then
          DebugOut("message == kCloseWindow")
          break
        elseif message.type == kModalClosed then
          if message.name == id then
            DebugOut("message == kModalClosed")
            break
          end
          gClosedWindows[message.name] = true
        elseif message.type == kPressAnyKey and not disableAbort then
          break
        end
      end
      if inMovie and not IsMoviePlaying() then
        break
      end
    end
  end
  if inMovie then
    StopMovie()
  end
  PopModal(id)
end

-- Asset preloads ------------------------------------------------------------------------------------------

local delayedUnloads = {}

function Load(file, list)
  _Load(file, list or "")
end

function Unload(file, list)
  _Unload(file, list or "")
end

function DelayedUnload(file, list)
  table.insert(delayedUnloads, { file, list })
end

function Flush()
  for _, pair in ipairs(delayedUnloads) do
    Unload(pair[1], pair[2])
  end
  delayedUnloads = {}
end

-- Animation scripts ---------------------------------------------------------------------------------------

function Gosub(timeline, frame)
  table.insert(thisAnim.stack, thisAnim.current)
  thisAnim.switchtotimeline = timeline
  if frame then
    thisAnim.jumpto = frame
  end
end

function Returnsub()
  local stack = thisAnim.stack
  if #stack == 0 then
    _ALERT("Error! Animation stack empty, but Returnsub() was called!")
    return
  end
  local e = table.remove(stack)
  thisAnim.switchtotimeline = e.a
  thisAnim.jumpto = e.kf + 1
end

function GotoFrame(n)
  thisAnim.jumpto = n
end

function GotoTimeline(t, n)
  thisAnim.timeline = t
  if n then
    thisAnim.jumpto = n
  end
end

-- Social-network and portal functions: none in this build.

local function ReturnsZero() return 0 end
local function ReturnsEmpty() return "" end
local function ReturnsFalse() return false end
local function ReturnsNothing() end

FB_GetScreenWidth = ReturnsZero
FB_GetScreenHeight = ReturnsZero
GetModalWindowTime = ReturnsZero
GetGlobalIntPreference = ReturnsZero
FB_GetTopModalWindow = ReturnsEmpty
IsModalWindowOpen = ReturnsFalse
Facebook_IsVersionTwo = ReturnsFalse
for _, name in ipairs({ "FB_SetState", "Facebook_PostNewsStream", "Facebook_PostPhoto", "Facebook_FriendList",
  "FBPauseAudio", "Facebook_TriggerMedalPopup", "Facebook_StartLogin", "Facebook_UpdateLogin", "Facebook_StopLogin",
  "Facebook_StartLogout", "Facebook_UpdateLogout", "Facebook_StopLogout", "Facebook_IsLoggedIn",
  "Facebook_SaveCurrentUser", "Facebook_LogoutCurrentUser", "Facebook_RemoveRequest", "SetGlobalIntPreference",
  "CommitQueuedSaves" }) do
  _G[name] = ReturnsNothing
end
