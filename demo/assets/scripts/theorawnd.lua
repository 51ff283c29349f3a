-- The movie dialog the movie controller opens: one movie window over the whole screen. The controller closes
-- it when the movie ends.
function CloseTheoraVideoWindow()
  PopModal('scripts/theorawnd.lua')
end
MakeDialog{ GTheoraVideoWindow{ name = 'movie', w = kMax, h = kMax } }
