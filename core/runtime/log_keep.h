// Keeping the log lines of start-up that come before the log's folder is known.
#pragma once

namespace QB50 {

// From now until the log is next opened, lines written while there is no log are kept (the first
// kLogKeptLines of them) and written first when LogInit opens it: start-up reads its settings before the
// log's folder is known.
void LogKeepLinesUntilOpen();
constexpr int kLogKeptLines = 64;

}  // namespace QB50
