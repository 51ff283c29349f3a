-- The yes/no dialog of the quit question; the dialog table holds the scene, the texts and the handlers.
MakeDialog{ TYesNoDlg{ name = 'quit_verify', w = kMax, h = kMax, scene = gDialogTable.scene_name } }
