-- "More games": the cross-sell window over the menu. Its document ("xsell/xsell.xml") fills the descriptions
-- and keeps the links; a button (or the link in its description) opens its game's page. Buttons and the site
-- button are placed by their centres (the window moves each so that its given corner becomes its centre).
local caption = { 'fonts/default.mvec', 18, Color(255, 240, 210) }
local function Visit(n)
  return function() LaunchGameLink(n) end
end
local function LinkButton(name, x, y, label, command)
  return Button{ name = name, x = x, y = y, scale = 0.5, command = command,
    graphics = { 'images/button', 'images/button_pressed', 'images/button_hover' },
    Text{ name = 'label', w = 120, h = 26, label = label, flags = kHAlignCenter + kVAlignCenter,
      font = { 'fonts/default.mvec', 20, Color(30, 20, 5) } } }
end

MakeDialog{
  XSellWindow{ name = 'xsell', x = 272, y = 184, w = 480, h = 400, autoexpand = true,
    Bitmap{ name = 'backdrop', image = 'images/board' },
    Text{ name = 'centertext1', x = 0, y = 20, w = 480, h = 36, flags = kHAlignCenter,
      font = { 'fonts/serif.mvec', 28, Color(255, 230, 140) } },
    Text{ name = 'centertext2', x = 0, y = 56, w = 480, h = 24, flags = kHAlignCenter, font = caption },
    Text{ name = 'descrip1', x = 30, y = 100, w = 290, h = 60, font = caption },
    Text{ name = 'descrip2', x = 30, y = 170, w = 290, h = 60, font = caption },
    Text{ name = 'descrip3', x = 30, y = 240, w = 290, h = 60, font = caption },
    LinkButton('xsellbutton1', 390, 130, '#Visit', Visit(1)),
    LinkButton('xsellbutton2', 390, 200, '#Visit', Visit(2)),
    LinkButton('xsellbutton3', 390, 270, '#Visit', Visit(3)),
    LinkButton('gamesite', 150, 350, '#Our site', Visit(0)),
    LinkButton('close', 330 - 60, 350 - 13, 'ok_txt', function() CloseWindow() end),
  },
}
SetupXSell()
