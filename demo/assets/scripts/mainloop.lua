-- The demo's main loop: a player when there is none, the splash, then the game's window, which opens the menu
-- at its first frame; the loop then waits for messages, inside which the game's dialogs run.
return function()
  if GetNumUsers() == 0 then
    CreateNewUser('Player')
  end
  DoModal('scripts/splash.lua')
  PushModal('main')
  MakeDialog{ GameWindow{ name = 'game', w = kMax, h = kMax } }
  while true do
    WaitForMessage()
  end
end
