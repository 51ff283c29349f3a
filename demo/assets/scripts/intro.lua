-- The intro: a splash that plays the intro movie with its soundtrack; a click after its first two seconds ends it.
-- Left alone, the game goes on once the film and its soundtrack (two and a half seconds) have played: the movie
-- dialog then calls MoviePlayed, which closes the splash.
function CloseDisplaySplashWindow()
  PopModal('scripts/intro.lua')
end
gMoviePlayTime = 2500
MoviePlayed = CloseDisplaySplashWindow
MakeDialog{ GDisplaySplashWindow{ name = 'intro', w = kMax, h = kMax, MovieName = 'intro', MinimTime = 2000 } }
