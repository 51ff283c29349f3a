-- The demo's main loop: its preload list, the splash, the first player's prompt when there is no player yet,
-- then the game's window, which opens the menu at its first frame; the loop then waits for messages, inside
-- which the game's dialogs run.
return function()
  Load('scripts/preload.lua', 'demo')
  DoModal('scripts/splash.lua')
  if GetNumUsers() == 0 then
    DisplayDialog{ 'scripts/new_player.lua', name = 'Player' }
    -- A prompt closed without its OK still leaves a player.
    if GetNumUsers() == 0 then
      CreateNewUser('Player')
    end
  end
  PushModal('main')
  MakeDialog{
    -- Behind the menu until a room covers it: a tile carrying two badges, and a still of the preloaded
    -- spinner.
    Bitmap{ name = 'tile', x = 78, y = 78, image = 'images/tile',
      Bitmap{ name = 'badge_left', x = -28, y = -28, image = 'images/badge', scale = 0.5 },
      Bitmap{ name = 'badge_right', x = 44, y = 44, image = 'images/badge', scale = 0.5 } },
    Bitmap{ name = 'spinner', x = 884, y = 69, image = 'anim/spinner', scale = 1.5 },
    GameWindow{ name = 'game', w = kMax, h = kMax },
  }
  while true do
    WaitForMessage()
  end
end
