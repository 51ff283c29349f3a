// Name service of the file layer: how an engine file name becomes a disk path or a file spec. Names of the
// asset tree are found through a map built once at start-up; data-folder names ("user:", "common:",
// "desktop:") are tested on disk once and remembered; "::" names are plain disk paths.
#pragma once

#include <map>

#include "core/runtime/str.h"

namespace QB50 {

class TMutex;

// Lower-cased engine name -> disk path, "@archive:offset,size" (archive entry) or "&address,size" (memory block).
using TFileMap = std::map<str, str>;

// The disk path or file spec for a name, or empty when it does not resolve. With check true a missing or
// excluded file resolves to empty; a data-folder file must be readable and writable to count as present.
str ResolvePath(str name, bool check);

// The disk path behind a data-folder or "::" name without testing the file (for code that hands a path to a
// library that does its own I/O, such as the preferences database). Empty when the name is not a disk file.
str ResolveDiskPath(const str& name);

// The three data folders (absolute disk paths). Set once, before BuildAssetIndex.
void SetDataFolders(const str& user, const str& common, const str& desktop);
str GetUserFolder();
str GetCommonFolder();
str GetDesktopFolder();

// Selects "earlylook.txt" instead of "final.txt" as the exclusion list; set before BuildAssetIndex.
void SetEarlyLook(bool earlyLook);

// Start-up scan: exclusion list, then the assets folder with its archives, then the user and common folders.
// The built-in cursor picture is registered by the application with RegisterMemoryFile before the scan, so
// that a loose file of the same name still replaces it.
void BuildAssetIndex();

// Enters (block non-null) or removes (block null) a memory file. The block must outlive the registration.
void RegisterMemoryFile(const str& name, const void* block, unsigned long size);

// Walks the map in order from name (empty = the start of prefix); true with the next key under the prefix.
// Without allLevels, keys in subfolders below the prefix are stepped over.
bool FindNextMappedName(const str& prefix, str& name, bool allLevels);

void ClearFileMap();

// Whether name is a relative name inside the asset tree (subfolders included): not empty, no data-folder or disk
// prefix ("user:", "::"), no absolute path and no ".." step.
bool IsNameInsideAssetTree(const str& name);

// Splits text at blanks and line ends; each token is lower-cased and added (or removed); "-*" empties the set.
// True when "-*" occurred.
bool ParseExclusionList(const str& text, bool add);
bool IsExcluded(const str& lowerName);

// Enters every file below folder into the map (archives first, so loose files win). A non-empty prefix
// ("user:") means data-folder mode: keys are prefix + path below the folder.
void ScanAssetFolder(const str& folder, const str& prefix);

// Shared with the archive module. The file-map mutex is taken before the exclusion and archive-list mutexes.
TMutex& FileMapMutex();
TFileMap& GetFileMap();

}  // namespace QB50
