// The file map, the exclusion set, the data folders and the start-up scan of the asset tree.
#include "core/resources/file_map.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/resources/file.h"
#include "core/resources/file_archive.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/thread.h"
#include "platform/files.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// Both mutexes are made together on first use by any file operation and live to process exit.
struct FileLayerLocks {
  TMutex fileMap;
  TMutex exclusions;
};

FileLayerLocks& Locks() {
  static FileLayerLocks* locks = new FileLayerLocks;  // never destroyed: the loader thread may outlive statics
  return *locks;
}

TFileMap& Map() {
  static TFileMap* map = new TFileMap;
  return *map;
}

std::set<str>& Exclusions() {
  static std::set<str>* set = new std::set<str>;
  return *set;
}

str gUserFolder, gCommonFolder, gDesktopFolder;
bool gEarlyLook = false;

bool StartsWith(const str& s, const char* prefix) { return strncmp(s.CStr(), prefix, strlen(prefix)) == 0; }

// A data-folder name may name subfolders but never climb out of its folder.
bool StaysInside(const char* rest) {
  int depth = 0;
  const char* p = rest;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    size_t n = static_cast<size_t>(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      ++depth;
    }
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

TMutex& FileMapMutex() {
  Locks();
  return Locks().fileMap;
}

TFileMap& GetFileMap() { return Map(); }

str ResolvePath(str name, bool check) {
  // Keys are lower case; the disk paths built below keep the caller's letter case, since the file system is
  // case-sensitive and only the engine's names are not.
  str original = name;
  name.MakeLower();
  TMutexLock lock(FileMapMutex());

  TFileMap& map = Map();
  auto it = map.find(name);
  if (it != map.end() && it->second.HasText()) return it->second;

  if (StartsWith(name, "::")) {
    str rest = original.Substr(2);
    // A file opened for writing may not exist yet: only a read needs one to be there.
    if (check && !FileAccessible(rest, 4)) return str();
    // A disk path that looked like a file spec would open memory or an archive entry instead.
    if (rest.CStr()[0] == '@' || rest.CStr()[0] == '&') return str("./") + rest;
    return rest;
  }

  if (check && IsExcluded(name)) return str();

  static const struct {
    const char* prefix;
    str* folder;
  } kDataFolders[] = {{"user:", &gUserFolder}, {"common:", &gCommonFolder}, {"desktop:", &gDesktopFolder}};
  for (const auto& data : kDataFolders) {
    if (!StartsWith(name, data.prefix)) continue;
    const char* rest = original.CStr() + strlen(data.prefix);
    if (data.folder->IsEmpty() || !StaysInside(rest)) return str();
    str candidate = *data.folder + str("/") + str(rest);
    if (check && !FileAccessible(candidate, 6)) return str();
    map[name] = candidate;
    return candidate;
  }

  const char* n = name.CStr();
  if (StartsWith(name, "assets") && (n[6] == '/' || n[6] == '\\')) return ResolvePath(str(n + 7), false);
  return str();
}

str ResolveDiskPath(const str& name) {
  str path = ResolvePath(name, false);
  char first = path.CStr()[0];
  if (first == '@' || first == '&') return str();
  return path;
}

void SetDataFolders(const str& user, const str& common, const str& desktop) {
  gUserFolder = user;
  gCommonFolder = common;
  gDesktopFolder = desktop;
}

str GetUserFolder() { return gUserFolder; }
str GetCommonFolder() { return gCommonFolder; }
str GetDesktopFolder() { return gDesktopFolder; }

void SetEarlyLook(bool earlyLook) { gEarlyLook = earlyLook; }

bool ParseExclusionList(const str& text, bool add) {
  TMutexLock lock(Locks().exclusions);
  std::set<str>& set = Exclusions();
  bool clearedAll = false;
  const char* p = text.CStr();
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    if (end > p) {
      str token(p, static_cast<int>(end - p));
      token.MakeLower();
      if (strcmp(token.CStr(), "-*") == 0) {
        set.clear();
        clearedAll = true;
      } else if (add) {
        set.insert(token);
      } else {
        set.erase(token);
      }
    }
    p = end;
  }
  return clearedAll;
}

bool IsExcluded(const str& lowerName) {
  TMutexLock lock(Locks().exclusions);
  return Exclusions().count(lowerName) != 0;
}

void ScanAssetFolder(const str& folder, const str& prefix) {
  TMutexLock lock(FileMapMutex());
  TFileMap& map = Map();

  str lowerFolder = folder;
  lowerFolder.MakeLower();
  str lowerPrefix = prefix;
  lowerPrefix.MakeLower();
  str keyPrefix;
  if (prefix.IsEmpty()) {
    // Names inside the asset tree are relative to its folder.
    str lowerRoot = GetAssetFolder();
    lowerRoot.MakeLower();
    if (lowerFolder == lowerRoot) {
      keyPrefix = str();
    } else {
      keyPrefix = StartsWith(lowerFolder, (lowerRoot + str("/")).CStr()) ? lowerFolder.Substr(lowerRoot.Length() + 1)
                                                                        : lowerFolder;
    }
    if (keyPrefix.HasText()) keyPrefix += str("/");
  }

  // Archives lie directly in the assets folder; they go in first so that loose files override their entries.
  if (prefix.IsEmpty() && keyPrefix.IsEmpty()) MountArchives(folder, map);

  Platform::DirListing listing;
  if (!listing.Open(folder.CStr())) return;
  std::string entry;
  bool isFolder = false;
  while (listing.Next(entry, isFolder)) {
    if (entry == "." || entry == "..") continue;
    str name(entry.c_str());
    str lowerName = name;
    lowerName.MakeLower();
    str key = lowerPrefix + keyPrefix + lowerName;
    if (IsExcluded(key)) continue;
    str path = folder + str("/") + name;
    if (isFolder) {
      if (lowerName == str(".svn") || lowerName == str(".cvs")) continue;
      ScanAssetFolder(path, prefix.HasText() ? prefix + lowerName + str("/") : str());
    } else {
      map[key] = path;
    }
  }
}

void BuildAssetIndex() {
  FileMapMutex();

  // The exclusion list lies next to the program; it is read directly, before the layer knows any names.
  Platform::DiskStream list;
  if (list.Open(gEarlyLook ? "earlylook.txt" : "final.txt", "rb")) {
    list.Seek(0, Platform::SeekFrom::End);
    long size = list.Tell();
    list.Seek(0, Platform::SeekFrom::Start);
    if (size >= 0 && size < 100000) {
      std::string text(static_cast<size_t>(size), '\0');
      text.resize(list.Read(text.data(), text.size()));
      ParseExclusionList(str(text.c_str()), true);
    }
    list.Close();
  }

  ScanAssetFolder(GetAssetFolder(), str());
  // Inside a host window the data folders are the program folder: nothing more to find.
  if (GetSetting(str("activex")) == str("1")) return;
  if (gUserFolder.HasText()) ScanAssetFolder(gUserFolder, str("user:"));
  if (gCommonFolder.HasText()) ScanAssetFolder(gCommonFolder, str("common:"));
}

void RegisterMemoryFile(const str& name, const void* block, unsigned long size) {
  TMutexLock lock(FileMapMutex());
  str key = name;
  key.MakeLower();
  if (block) {
    char spec[64];
    snprintf(spec, sizeof spec, "&%lu,%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)), size);
    Map()[key] = str(spec);
  } else {
    Map().erase(key);
  }
}

bool FindNextMappedName(const str& prefix, str& name, bool allLevels) {
  TMutexLock lock(FileMapMutex());
  TFileMap& map = Map();
  str lowerPrefix = prefix;
  lowerPrefix.MakeLower();
  size_t prefixLength = static_cast<size_t>(lowerPrefix.ByteLength());

  auto it = map.lower_bound(name.IsEmpty() ? lowerPrefix : name);
  if (name.HasText() && it != map.end() && it->first == name) ++it;
  for (; it != map.end(); ++it) {
    const char* key = it->first.CStr();
    // The empty name starts a walk: handing it out as a key would start the caller's walk over for ever.
    if (!*key) continue;
    if (!allLevels && strlen(key) > prefixLength + 1 && strchr(key + prefixLength + 1, '/')) continue;
    if (strncmp(key, lowerPrefix.CStr(), prefixLength) != 0) return false;
    name = it->first;
    return true;
  }
  return false;
}

void ClearFileMap() {
  TMutexLock lock(FileMapMutex());
  Map().clear();
}

bool IsNameInsideAssetTree(const str& name) {
  const char* s = name.CStr();
  if (*s == '\0' || *s == '/' || *s == '\\') return false;
  // Every prefix of the file layer ("user:", "common:", "desktop:", "::", "buffer:") names something outside
  // the tree.
  if (std::strchr(s, ':') != nullptr) return false;
  for (const char* p = s; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace QB50
