-- The main and pause menu.
MakeDialog{ TPauseMenu{ name = 'menu', w = kMax, h = kMax, scene = 'scenes/ui_dialogs/menu/menu.xml' } }
