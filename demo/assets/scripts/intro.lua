-- The intro: a splash that plays the intro movie with its soundtrack; a click after its first two seconds ends it.
function CloseDisplaySplashWindow()
  PopModal('scripts/intro.lua')
end
MakeDialog{ GDisplaySplashWindow{ name = 'intro', w = kMax, h = kMax, MovieName = 'intro', MinimTime = 2000 } }
