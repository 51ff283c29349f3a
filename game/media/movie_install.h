// Start-up of the movie windows: the splash and movie window classes for the scripts, and the player of the
// video screen's location movies.
#pragma once

namespace QB50 {

void InstallMovies();

}  // namespace QB50
