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
  MakeDialog{
    -- Behind the menu until a room covers it: a small window tree of a tile carrying two badges, one under it
    -- and one over it, and a still of the preloaded spinner (the menu's own spinner turns).
    Window{ name = 'sprites', x = 50, y = 50, w = 130, h = 130,
      Bitmap{ name = 'badge_under', x = 10, y = 10, image = 'images/badge', scale = 0.5 },
      Bitmap{ name = 'tile', x = 33, y = 33, image = 'images/tile' },
      Bitmap{ name = 'badge_over', x = 62, y = 62, image = 'images/badge', scale = 0.5 } },
    Bitmap{ name = 'spinner', x = 884, y = 69, image = 'anim/spinner', scale = 1.5 },
    GameWindow{ name = 'game', w = kMax, h = kMax },
  }
  while true do
    WaitForMessage()
  end
end
