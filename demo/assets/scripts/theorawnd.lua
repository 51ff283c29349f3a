-- The movie dialog the movie controller opens: one movie window over the whole screen. The controller closes
-- it when a click ends the movie. At the end of its stream a movie stays on its last frame: a script that plays
-- a movie the game should go on from by itself sets gMoviePlayTime (milliseconds) first, and once that time has
-- passed with the movie still up, this dialog closes and calls that script's MoviePlayed.
function CloseTheoraVideoWindow()
  gMovieUp = false
  PopModal('scripts/theorawnd.lua')
end
MakeDialog{ GTheoraVideoWindow{ name = 'movie', w = kMax, h = kMax } }
local playTime, played = gMoviePlayTime, MoviePlayed
gMoviePlayTime, MoviePlayed = nil, nil
if playTime then
  gMovieUp = true
  local finish = GetTimer() + playTime
  while gMovieUp and GetTimer() < finish do
    -- Messages wait for the dialog's own loop; a click's close runs in here and ends the wait.
    local message = WaitForMessage(finish - GetTimer(), true)
    if message then
      table.insert(gMessageQueue, message)
    end
  end
  if gMovieUp then
    CloseTheoraVideoWindow()
    if played then
      played()
    end
  end
end
