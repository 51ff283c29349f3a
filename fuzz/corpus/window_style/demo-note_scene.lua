-- The notebook, opened by the panel's note button.
MakeDialog{ TNoteScreen{ name = 'note', w = kMax, h = kMax, scene = 'scenes/ui_dialogs/note/note.xml' } }
