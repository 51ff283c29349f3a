-- The test game's main loop: a player when there is none, then the game's window, which opens the menu at its
-- first frame.
return function()
  if GetNumUsers() == 0 then
    CreateNewUser('Tester')
  end
  PushModal('main')
  MakeDialog{ GameWindow{ name = 'game', w = kMax, h = kMax } }
  while true do
    WaitForMessage()
  end
end
