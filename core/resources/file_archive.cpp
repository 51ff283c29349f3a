// Mounting ".znp" archives and reading their entries from the read-only mapping.
#include "core/resources/file_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/thread.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// Smallest index entry: name length byte, empty name, offset, size.
constexpr long long kMinEntryBytes = 1 + 4 + 4;
constexpr long long kMaxOffset = 0x7FFFFFFFLL;  // offsets and sizes travel through signed text

struct ArchiveList {
  TMutex mutex;
  std::vector<TFileMapHandler> archives;
};

ArchiveList& Archives() {
  static ArchiveList* list = new ArchiveList;  // lives for the whole run
  return *list;
}

bool ReadU32(TFileHandle& file, uint32_t& value) {
  uint8_t b[4];
  if (file.Read(b, 4) != 4) return false;
  value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

struct IndexEntry {
  str name;
  uint32_t offset;
  uint32_t size;
};

// One decimal number of an entry spec ("@index:offset,size").
long long SpecNumber(const char* p) { return strtoll(p, nullptr, 10); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TFileMapHandler

bool TFileMapHandler::Open(const str& name) {
  name_ = name;
  std::string path = strncmp(name.CStr(), "::", 2) == 0 ? name.CStr() + 2 : name.CStr();
  if (!path.empty() && path[0] != '/') path = Platform::GetCurrentFolder() + "/" + path;
  // A fresh mapping: readers of an earlier one keep theirs.
  data_ = std::make_shared<TFileMapData>();
  return data_->Open(str(path.c_str()));
}

void TFileMapHandler::Close() { data_ = std::make_shared<TFileMapData>(); }

const uint8_t* TFileMapHandler::GetBase() const { return data_->GetBase(); }

// ---------------------------------------------------------------------------------------------------------
// TFlatFileMap

bool TFlatFileMap::Open(const str& spec, int mode) {
  Close();
  ArchiveList& list = Archives();
  TMutexLock lock(list.mutex);

  const char* s = spec.CStr();
  if (*s != '@') return false;
  long long index = SpecNumber(s + 1);
  if (index < 0 || index >= static_cast<long long>(list.archives.size())) return false;
  std::shared_ptr<TFileMapData> mapping = list.archives[static_cast<size_t>(index)].GetData();
  if (!mapping || !mapping->IsOpen()) {
    LogWrite(StrPrintf("error reading %s from flat file", s));
    return false;
  }
  const char* colon = strchr(s, ':');
  const char* comma = strchr(s, ',');
  if (!colon || !comma) {
    Close();
    return false;
  }
  long long offset = SpecNumber(colon + 1);
  long long size = SpecNumber(comma + 1);
  if (offset < 0 || size < 0 || size > kMaxOffset ||
      offset + size > static_cast<long long>(mapping->GetSize())) {
    LogWrite(StrPrintf("error reading %s from flat file", s));
    Close();
    return false;
  }
  mapping_ = mapping;
  bytes_ = mapping->GetBase() ? mapping->GetBase() + offset : nullptr;
  mode_ = mode;
  size_ = static_cast<int>(size);
  position_ = 0;
  eof_ = false;
  return true;
}

void TFlatFileMap::Close() {
  mapping_.reset();
  bytes_ = nullptr;
  size_ = 0;
  position_ = 0;
  eof_ = true;
}


// ---------------------------------------------------------------------------------------------------------
// Mounting

void MountArchive(TFileMap& map, const str& name) {
  TMutexLock mapLock(FileMapMutex());
  ArchiveList& list = Archives();
  TMutexLock lock(list.mutex);

  // Remounting an archive keeps its slot, so specs handed out earlier keep their index.
  size_t index = list.archives.size();
  for (size_t i = 0; i < list.archives.size(); ++i) {
    if (strcmp(list.archives[i].GetName().CStr(), name.CStr()) == 0) {
      list.archives[i].Close();
      index = i;
      break;
    }
  }

  TFileHandle file;
  if (!file.Open(name, FileModeRead)) return;
  char magic[4];
  if (file.Read(magic, 4) != 4 || memcmp(magic, "ZNPK", 4) != 0) return;

  // The archive is outside input: the index must fit in the file and every entry must lie inside it, so no
  // read of an entry can leave the mapping.
  long long fileSize = file.GetSize();
  uint32_t rawCount = 0;
  if (!ReadU32(file, rawCount)) {
    LogWrite(StrPrintf("Failed to open flat file %s", name.CStr()));
    return;
  }
  long long count = static_cast<int32_t>(rawCount);
  if (count > (fileSize - 8) / kMinEntryBytes) {
    LogWrite(StrPrintf("Failed to open flat file %s", name.CStr()));
    return;
  }
  std::vector<IndexEntry> entries;
  for (long long i = 0; i < count; ++i) {
    uint8_t length = 0;
    char text[256];
    IndexEntry entry{};
    if (file.Read(&length, 1) != 1 || file.Read(text, length) != length || !ReadU32(file, entry.offset) ||
        !ReadU32(file, entry.size)) {
      LogWrite(StrPrintf("Failed to open flat file %s", name.CStr()));
      return;
    }
    entry.name = str(text, length);
    entry.name.MakeLower();
    // An empty key (a name of length 0, or one that starts with NUL and so ends there) means "from the
    // beginning" to the name walks: such an entry could never be looked up and would make them start over.
    if (entry.name.IsEmpty()) {
      LogWrite(StrPrintf("error reading %s from flat file",
                         StrPrintf("@%d:%ld,%ld", static_cast<int>(index), static_cast<long>(entry.offset),
                                   static_cast<long>(entry.size))
                             .CStr()));
      continue;
    }
    if (entry.offset > kMaxOffset || entry.size > kMaxOffset ||
        static_cast<long long>(entry.offset) + entry.size > fileSize) {
      LogWrite(StrPrintf("error reading %s from flat file", entry.name.CStr()));
      continue;
    }
    entries.push_back(entry);
  }

  for (const IndexEntry& entry : entries) {
    map[entry.name] = StrPrintf("@%d:%ld,%ld", static_cast<int>(index), static_cast<long>(entry.offset),
                                static_cast<long>(entry.size));
  }

  TFileMapHandler handler;
  if (!handler.Open(name)) LogWrite(StrPrintf("Failed to open flat file %s", name.CStr()));
  if (index == list.archives.size()) {
    list.archives.push_back(handler);
  } else {
    list.archives[index] = handler;
  }
}

void MountArchives(const str& folder, TFileMap& map) {
  Platform::DirListing listing;
  if (!listing.Open(folder.CStr())) return;
  std::vector<str> names;
  std::string entry;
  bool isFolder = false;
  while (listing.Next(entry, isFolder)) {
    if (!isFolder && entry.find(".znp") != std::string::npos) names.push_back(str(entry.c_str()));
  }
  listing.Close();
  std::sort(names.begin(), names.end());
  // Later archives overwrite the entries of earlier ones.
  for (const str& name : names) MountArchive(map, str("::") + folder + str("/") + name);
}

int GetMountedArchiveCount() {
  ArchiveList& list = Archives();
  TMutexLock lock(list.mutex);
  return static_cast<int>(list.archives.size());
}

}  // namespace QB50
