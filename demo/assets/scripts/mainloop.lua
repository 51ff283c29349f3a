-- The demo's main loop: the studio splash, the intro movie, the preload list, the first player's prompt when
-- there is no player yet, then the game's window, which opens the menu at its first frame; the loop then waits
-- for messages, inside which the game's dialogs run.
return function()
  DoModal('scripts/splash.lua')
  DoModal('scripts/intro.lua')
  Load('scripts/preload.lua', 'demo')
  -- A hosting portal learns that the game has loaded and which mode it plays.
  _SetState('sessionready', '1')
  _SetState('gamemode', 'demo')
  if GetNumUsers() == 0 then
    DisplayDialog{ 'scripts/new_player.lua', name = 'Player' }
    -- A prompt closed without its OK still leaves a player.
    if GetNumUsers() == 0 then
      CreateNewUser('Player')
    end
  end
  PushModal('main')
  MakeDialog{ GameWindow{ name = 'game', w = kMax, h = kMax } }
  while true do
    WaitForMessage()
  end
end
