// The media's services installed in the shell: music and ambience schemes, scene sounds and voice lines.
#pragma once

namespace QB50 {

// Installs the media's services in the shell (the managers come into being at their first use).
void InstallMedia();

}  // namespace QB50
