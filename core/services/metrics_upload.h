// The exit upload of the play-metrics file and the remote settings that can switch it off: the settings setting
// "postmetrics" asks for the upload, "site" names the server (host[:port]), and the server's document
// "user:postsettings.xml" may hold <disablepostmetrics until="..."/> below its root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QB50 {

// An upload carries at most this many bytes of "user:metrics.txt".
constexpr size_t kMetricsUploadLimit = 65536;

// How long each request of the exit may take: the settings fetch, then the post. A server that hangs or
// trickles holds the quitting game for no more than the two together (and a second each for the request to
// report its end); what was not sent stays in "user:metrics.txt" for the next exit. Tests shorten them.
struct ExitUploadLimits {
  uint32_t fetchMs = 2000;
  uint32_t postMs = 3000;
};
void SetExitUploadLimits(const ExitUploadLimits& limits);

// How many bytes from the front of the metrics text the next upload carries: the whole lines (each ended by
// "\n") within the limit; when the first line alone is longer, the limit, so that it goes in pieces. Nothing
// (0) while the text within the limit holds no whole line. front is the file's start, of which at most
// kMetricsUploadLimit + 1 bytes are looked at.
size_t MetricsUploadLength(std::string_view front);

// Whether a remote-settings document switches posting off on the local date today (yyyymmdd): its root's
// child "disablepostmetrics" with an integer "until" below 0, or above today. Anything else, a document that
// does not parse among it, switches nothing off.
bool IsPostingDisabledBy(std::string_view document, int today);

// "user:postsettings.xml" read with IsPostingDisabledBy on today's date; false when there is none.
bool IsPostMetricsDisabled();

// Whether the metrics go out: "postmetrics" is on and the saved remote settings do not switch it off. With
// fetch, the remote settings are fetched anew first (waited for, up to the fetch's limit) and decide instead, or the old ones when the
// fetch writes nothing.
bool IsPostMetricsEnabled(bool fetch);

// Posts the unsent front of "user:metrics.txt" (see MetricsUploadLength) with the game's fields, waits for the
// reply (up to the post's limit), and after a success reply removes what was sent from the file. Nothing happens without a valid "site"
// or without a whole line to send.
void PostExitStats();

// The text the next upload carries from "user:metrics.txt" (empty when none).
std::string ReadMetricsUpload();
// Removes sent, which must be the file's front, from "user:metrics.txt"; false when the front differs or the
// file cannot be rewritten (it then stays as it was).
bool DropSentMetrics(std::string_view sent);

}  // namespace QB50
