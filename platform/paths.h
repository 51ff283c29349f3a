// Path and folder helpers of the platform layer: where the program lives, the current folder, existence tests.
// Everything in platform/ lives in namespace Platform and speaks UTF-8 std::string / const char*, "/" separated.
#pragma once

#include <string>

namespace Platform {

// Full path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();

// The process's current folder, absolute, without a trailing "/" (except for "/" itself); empty on failure.
std::string GetCurrentFolder();

// Changes the process's current folder; false when the folder cannot be entered.
bool SetCurrentFolder(const char* path);

// The canonical absolute form of an existing path (links and "." / ".." resolved). The engine uses it wherever
// the Windows design asked for the short 8.3 name: one stable spelling per file. Empty when the path does not
// exist or cannot be resolved.
std::string GetCanonicalPath(const char* path);

// True when anything exists at the path (the access test).
bool PathExists(const char* path);

// True when the path names an existing entry that is not a folder (a file, or a link to one).
bool FileExists(const char* path);

// True when the path names an existing folder (or a link to one).
bool FolderExists(const char* path);

// Creates one folder level (its parent must exist). True when the folder exists afterwards, also when it
// already existed; false when it cannot be made or a non-folder sits at the path.
bool MakeFolder(const char* path);

}  // namespace Platform
