-- The first player's prompt, on the engine's widgets: the name typed into a text edit, the music and sound
-- levels on the sliders of the options window, and OK (or Enter), which makes the player with that name and
-- keeps the levels as the player's.
local function Accept()
  local name = GetLabel('player_name')
  if name == nil or name == '' then
    name = gDialogTable.name
  end
  CreateNewUser(name)
  SaveVolumes()
  -- The new player's levels are the ones the sliders left, from now on.
  SetCurrentUser(GetCurrentUser())
  CloseWindow(name)
end

local caption = { 'fonts/default.mvec', 22, Color(255, 240, 210) }
MakeDialog{
  OptionsWindow{ name = 'new_player', x = 272, y = 184, w = 480, h = 400,
    Bitmap{ name = 'backdrop', image = 'images/board' },
    Text{ name = 'title', x = 0, y = 28, w = 480, h = 40, label = 'who_is_playing_txt', flags = kHAlignCenter,
      font = { 'fonts/serif.mvec', 30, Color(255, 230, 140) } },
    Text{ name = 'name_caption', x = 50, y = 96, w = 380, h = 28, label = 'your_name_txt', font = caption },
    -- The name field's box, behind the text edit.
    Bitmap{ name = 'name_box', x = 40, y = 126, image = 'images/field' },
    TextEdit{ name = 'player_name', x = 50, y = 128, w = 380, h = 34, label = gDialogTable.name, length = 16,
      font = { 'fonts/default.mvec', 26, Color(40, 30, 60) } },
    Text{ name = 'music_caption', x = 50, y = 196, w = 120, h = 28, label = 'music_txt', font = caption },
    Slider{ name = 'musiclevelslider', x = 180, y = 198, w = 240, h = 24, hslider = true, railmid = 'images/rail',
      sliderimage = 'images/knob', sliderrollimage = 'images/knob_hover' },
    Text{ name = 'sounds_caption', x = 50, y = 246, w = 120, h = 28, label = 'sounds_txt', font = caption },
    Slider{ name = 'sfxlevelslider', x = 180, y = 248, w = 240, h = 24, hslider = true, railmid = 'images/rail',
      sliderimage = 'images/knob', sliderrollimage = 'images/knob_hover' },
    Button{ name = 'ok', x = 180, y = 318, default = true, scale = 0.5, command = Accept,
      graphics = { 'images/button', 'images/button_pressed', 'images/button_hover' },
      Text{ name = 'label', w = 120, h = 26, label = 'ok_txt', flags = kHAlignCenter + kVAlignCenter,
        font = { 'fonts/default.mvec', 20, Color(30, 20, 5) } } },
  },
}
SetFocus('player_name')
