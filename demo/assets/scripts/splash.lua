-- The splash window: its scene closes it at the end of its animation.
MakeDialog{ TCreditsScreen{ name = 'splash', w = kMax, h = kMax, scene = 'scenes/ui_dialogs/splash/splash.xml' } }
