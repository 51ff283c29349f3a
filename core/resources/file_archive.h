// ".znp" archives: an index of named entries followed by their bytes, mapped read-only once at start-up and
// read straight from the mapping. Entries are entered in the file map as "@index:offset,size".
//
// Layout (little-endian): "ZNPK", int32 entry count, then per entry: uint8 name length, the name,
// uint32 offset from the start of the file, uint32 size; the data lies wherever the offsets say.
#pragma once

#include <cstdint>
#include <memory>

#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "platform/files.h"

namespace QB50 {

// One read-only mapping of a whole file.
class TFileMapData {
 public:
  bool Open(const str& path) { return mapping_.Open(path.CStr()); }
  const uint8_t* GetBase() const { return mapping_.Data(); }
  size_t GetSize() const { return mapping_.Size(); }
  bool IsOpen() const { return mapping_.IsOpen(); }

 private:
  Platform::FileMapping mapping_;
};

// A mounted archive: its name as mounted and a mapping shared by every copy and by the open entries, so the
// view stays valid until the last reader lets go of it.
class TFileMapHandler {
 public:
  virtual ~TFileMapHandler() = default;

  // Stores the name and maps the file: a leading "::" is dropped and the path made absolute.
  bool Open(const str& name);
  // Drops this handler's hold on the mapping.
  void Close();
  const uint8_t* GetBase() const;
  const str& GetName() const { return name_; }
  std::shared_ptr<TFileMapData> GetData() const { return data_; }

 private:
  std::shared_ptr<TFileMapData> data_ = std::make_shared<TFileMapData>();
  str name_;
};

// One entry of a mounted archive, read from the mapping. Writes are refused.
class TFlatFileMap : public TBlockFileData {
 public:
  bool Open(const str& spec, int mode) override;
  void Close() override;
  int Write(const void*, int) override { return 0; }

 private:
  std::shared_ptr<TFileMapData> mapping_;  // keeps the view alive while the entry is open
  int mode_ = 0;
};

// Reads one archive's index into the map and maps the archive. name is an engine path ("::assets/a.znp").
void MountArchive(TFileMap& map, const str& name);
// Mounts every "*.znp*" file of a folder in sorted order, each opened as "::assets/" + file name.
void MountArchives(const str& folder, TFileMap& map);
// Number of archive slots; for diagnostics and tests.
int GetMountedArchiveCount();

}  // namespace QB50
