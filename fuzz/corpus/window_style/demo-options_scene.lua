-- The options dialog.
MakeDialog{ TOptionsScreen{ name = 'options', w = kMax, h = kMax, scene = 'scenes/ui_dialogs/options/options.xml' } }
