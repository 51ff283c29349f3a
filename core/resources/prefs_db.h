// The per-user preferences database "user:prefsdb.dat": per-installation values and, per player
// profile, options and save games, every value enciphered. SQLite keeps the file; each commit is
// one transaction, so a crash leaves either the previous or the new state on disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/resources/encryption.h"
#include "core/runtime/str.h"

struct sqlite3;
struct sqlite3_stmt;

namespace QB50 {

// Scopes: -2 the current profile, -1 the installation's globals, 0 or more that profile.
class TPrefsDB : public TEncryption {
 public:
  // With commit false nothing is ever written to the file: the database is an in-memory copy.
  explicit TPrefsDB(bool commit);
  ~TPrefsDB() override;
  TPrefsDB(const TPrefsDB&) = delete;
  TPrefsDB& operator=(const TPrefsDB&) = delete;

  str GetStr(str key, str def, int scope);
  int GetInt(str key, int def, int scope);
  void SetStr(str key, str value, int scope, bool commitNow);
  void SetInt(str key, int value, int scope, bool commitNow);

  // -1 when absent; 0 when copied into buffer; else (null buffer, too small) the stored length.
  int GetBinary(str key, void* buffer, int size, int scope);
  void SetBinary(str key, const void* data, int size, int scope, bool commitNow);

  // Makes the writes since the last commit durable together. False (logged) when one of them failed or the
  // commit itself did (a full disk): then none of them is kept, so a value written in parts is never half there.
  bool Commit();
  // Caps the file at this many database pages, as a disk that is full would (for tests of that case).
  void LimitPages(int pages);
  int GetUserCount();
  // Later profiles move down by one.
  void DeleteUser(int index);
  // The profile named by the global "curuser", -1 when none.
  int GetCurrentUser();

 private:
  enum Statement {
    kSelectGlobal,
    kUpsertGlobal,
    kSelectUser,
    kUpsertUser,
    kStatementCount,
  };

  bool OpenStorage(const str& path);
  // SQLITE_OK, or the result code of the step that failed.
  int InspectDisk(const std::string& path);
  int OpenDisk(const std::string& path, bool check);
  // The integrity and schema checks; sets damage_ when they fail.
  int CheckFile(sqlite3* db);
  bool OpenMemoryCopy(const std::string& path);
  void MoveAside(const std::string& path);
  int PrepareStorage();
  str InstallationKey();
  void LoadProfiles();
  // Logs what the file holds but the game cannot reach: a current profile that does not exist, save blocks
  // without a matching size.
  void ReportLostSaves();

  bool Exec(const char* sql);
  int ExecCode(const char* sql);
  void BeginWrite();
  // Enciphered value bytes of a row; false when the row is absent.
  bool ReadRow(Statement select, int64_t owner, const str& key, std::vector<uint8_t>& plain);
  void WriteRow(Statement upsert, int64_t owner, const str& key, const void* data, int size);
  void WriteValue(const str& key, const void* data, int size, int scope, bool commitNow, const str* text);
  void EnsureProfile(int index);
  bool IsCurrentScope(int scope);

  static std::string CacheKey(const str& key);

  bool commit_;
  const char* damage_ = "";  // what is wrong with a file that is moved aside
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statements_[kStatementCount] = {};
  bool inTransaction_ = false;
  bool writeFailed_ = false;  // a write since the last commit did not reach the database
  int64_t install_ = 0;
  std::vector<int64_t> profiles_;  // row ids of the profiles, in profile order
  str currentUserKey_;
  int currentUser_ = -2;           // -2: not read since the last change of the globals
  std::map<std::string, str> cache_;
};

}  // namespace QB50
