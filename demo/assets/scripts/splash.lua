-- The studio splash: the studio picture for three quarters of a second (a click after 0.3 s closes it early).
function CloseDisplaySplashWindow()
  PopModal('scripts/splash.lua')
end
MakeDialog{ GDisplaySplashWindow{ name = 'splash', w = kMax, h = kMax, ImageName = 'images/studio',
  MinimTime = 300, Time = 750 } }
