// The preferences database on SQLite. The tables mirror the stored views: one metaglobals table,
// one row per installation key, the installation's global values, and per installation its
// profiles in creation order (row id order), each with its own values. Keys compare without
// regard to ASCII case (COLLATE NOCASE). Every SQL text is constant; values travel as bound
// parameters.
#include "core/resources/prefs_db.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "core/resources/file.h"
#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

constexpr char kFileName[] = "user:prefsdb.dat";
constexpr char kLastKey[] = "lastkey";

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS metaglobals("
    " key TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS install("
    " id INTEGER PRIMARY KEY, key TEXT NOT NULL COLLATE NOCASE UNIQUE);"
    "CREATE TABLE IF NOT EXISTS globals("
    " install INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(install, key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, install INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS users_by_install ON users(install, id);"
    "CREATE TABLE IF NOT EXISTS uservalues("
    " user INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(user, key)) WITHOUT ROWID;";

// Indexed by TPrefsDB::Statement. An upsert keeps the key as first written and replaces the value.
constexpr const char* kStatementSql[] = {
    "SELECT value FROM globals WHERE install = ?1 AND key = ?2",
    "INSERT INTO globals(install, key, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(install, key) DO UPDATE SET value = excluded.value",
    "SELECT value FROM uservalues WHERE user = ?1 AND key = ?2",
    "INSERT INTO uservalues(user, key, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(user, key) DO UPDATE SET value = excluded.value",
};

// One prepared statement for the life of a scope.
class Query {
 public:
  Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  Query& Bind(int i, const str& text) {
    sqlite3_bind_text(stmt_, i, text.CStr(), text.ByteLength(), SQLITE_TRANSIENT);
    return *this;
  }
  Query& Bind(int i, int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Query& BindBlob(int i, const void* data, int size) {
    sqlite3_bind_blob(stmt_, i, size > 0 ? data : "", size, SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  void Reset() { sqlite3_reset(stmt_); }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Bytes(int column) {
    const void* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// SQLITE_OK when the check answers "ok", SQLITE_CORRUPT when it reports faults, else the error that
// kept it from running (a lock held elsewhere, say).
int IntegrityCheck(sqlite3* db) {
  Query check(db, "PRAGMA integrity_check");
  if (!check.Ok()) return sqlite3_errcode(db);
  int step = check.Step();
  if (step == SQLITE_ROW) return check.Bytes(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
  return step == SQLITE_DONE ? SQLITE_ERROR : step;
}

// The schema objects (type, name, table, SQL) that a file of ours may hold: exactly those the schema
// creates, as SQLite records them.
using SchemaRows = std::set<std::vector<std::string>>;

SchemaRows ReadSchema(sqlite3* db) {
  SchemaRows rows;
  // SQLite's own bookkeeping tables (statistics, sequences) say nothing about whose file it is.
  Query query(db, "SELECT type, name, tbl_name, sql FROM sqlite_master"
                  " WHERE NOT (type = 'table' AND name LIKE 'sqlite\\_%' ESCAPE '\\')");
  while (query.Step() == SQLITE_ROW) rows.insert({query.Bytes(0), query.Bytes(1), query.Bytes(2), query.Bytes(3)});
  return rows;
}

const SchemaRows& OurSchema() {
  static const SchemaRows rows = [] {
    sqlite3* db = nullptr;
    SchemaRows made;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK)
      made = ReadSchema(db);
    sqlite3_close(db);
    return made;
  }();
  return rows;
}

// Whether a sound SQLite file can be ours. Every object on one of our tables (the table itself, its indexes,
// triggers) must be exactly what the schema makes: a table of our name with other columns, or a trigger that
// would act on our rows, makes the file someone else's, and writing our tables into it would change it and
// still not make it usable. Tables of other names are left alone, unless the file holds nothing of ours at
// all: then it is another program's file. Tables of ours that the file lacks are listed in missing.
bool CanBeOurs(sqlite3* db, std::vector<std::string>* missing) {
  const SchemaRows& ours = OurSchema();
  std::set<std::string> ourTables;
  for (const auto& row : ours)
    if (row[0] == "table") ourTables.insert(row[1]);
  std::set<std::string> present;
  bool anyOurs = false, anyOther = false;
  for (const auto& row : ReadSchema(db)) {
    if (!ourTables.count(row[2])) {
      anyOther = true;
      continue;
    }
    if (!ours.count(row)) return false;
    anyOurs = true;
    if (row[0] == "table") present.insert(row[1]);
  }
  if (anyOther && !anyOurs) return false;
  if (anyOurs)
    for (const std::string& table : ourTables)
      if (!present.count(table)) missing->push_back(table);
  return true;
}

// Tables of ours that a file in use has lost: the values they held are gone, and the player should be told
// why saves or profiles vanished.
void LogMissingTables(const std::vector<std::string>& missing) {
  for (const std::string& table : missing)
    LogWrite(StrPrintf("ERROR: TPrefsDB: prefsdb.dat has lost its table %s; what it held is gone", table.c_str()));
}

// Only these say the file itself is bad. Anything else (busy, locked, read-only, out of memory) is
// about the moment or the place, and the file must be left as it is.
bool IsDamage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// "20240131-235959" in UTC: part of the name a damaged database is kept under.
std::string TimeStamp() {
  using namespace std::chrono;
  auto now = floor<seconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day date(day);
  hh_mm_ss time(now - day);
  str text = StrPrintf("%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                       static_cast<int>(time.seconds().count()));
  return std::string(text.CStr(), text.ByteLength());
}

str ToText(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return str("");
  return str(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

}  // namespace

TPrefsDB::TPrefsDB(bool commit)
    : TEncryption(GetSetting("encryptionkey", "")), commit_(commit), currentUserKey_("curuser") {
  if (GetSetting("encryptionkey", "").IsEmpty())
    LogWrite("ERROR: No encryption key set before TPrefsDB construction!");
  if (!OpenStorage(ResolveDiskPath(kFileName))) {
    // Nothing on disk is usable: the game still runs, with preferences for this session only.
    LogWrite("ERROR: TPrefsDB: cannot open prefsdb.dat; preferences will not be kept");
    sqlite3_close(db_);
    db_ = nullptr;
    sqlite3_open(":memory:", &db_);
    PrepareStorage();
  }

  str installKey = InstallationKey();
  BeginWrite();
  {
    std::string last(installKey.CStr(), installKey.ByteLength() + 1);  // stored with its NUL
    Query set(db_, "INSERT INTO metaglobals(key, value) VALUES(?1, ?2)"
                   " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    set.Bind(1, str(kLastKey)).BindBlob(2, last.data(), static_cast<int>(last.size()));
    if (set.Step() != SQLITE_DONE) LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
  }
  {
    Query find(db_, "SELECT id FROM install WHERE key = ?1");
    find.Bind(1, installKey);
    if (find.Step() == SQLITE_ROW) {
      install_ = find.Int(0);
    } else {
      Query add(db_, "INSERT INTO install(key) VALUES(?1)");
      add.Bind(1, installKey);
      if (add.Step() != SQLITE_DONE) LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
      install_ = sqlite3_last_insert_rowid(db_);
      Commit();
    }
  }
  LoadProfiles();
  ReportLostSaves();
}

void TPrefsDB::ReportLostSaves() {
  std::vector<uint8_t> plain;
  if (ReadRow(kSelectGlobal, install_, currentUserKey_, plain)) {
    const int current = ToText(plain).ToInt();
    if (current >= GetUserCount())
      LogWrite(StrPrintf("ERROR: TPrefsDB: the current profile %d does not exist (%d profiles); its saves are not shown",
                         current, GetUserCount()));
  }
  // A save block is listed and loaded through its size row: a block whose size is missing or wrong is lost
  // from view. A block of one byte is what a deleted save leaves.
  for (int profile = 0; profile < GetUserCount(); ++profile) {
    std::vector<str> blocks;
    {
      Query keys(db_, "SELECT key FROM uservalues WHERE user = ?1 AND key LIKE '%\\_data' ESCAPE '\\' ORDER BY key");
      keys.Bind(1, profiles_[size_t(profile)]);
      while (keys.Step() == SQLITE_ROW) {
        std::string key = keys.Bytes(0);
        blocks.emplace_back(key.data(), static_cast<int>(key.size()));
      }
    }
    for (const str& dataKey : blocks) {
      if (!ReadRow(kSelectUser, profiles_[size_t(profile)], dataKey, plain) || plain.size() <= 1) continue;
      const int length = static_cast<int>(plain.size());
      const str base = dataKey.Substr(0, dataKey.ByteLength() - 5);
      const str sizeKey = base + str("_size");
      if (!ReadRow(kSelectUser, profiles_[size_t(profile)], sizeKey, plain)) {
        LogWrite(StrPrintf("ERROR: TPrefsDB: profile %d: the save %s (%d bytes) has no size; it cannot be listed or loaded",
                           profile, base.CStr(), length));
        continue;
      }
      const str size = ToText(plain);
      if (size.ToInt() != length)
        LogWrite(StrPrintf("ERROR: TPrefsDB: profile %d: the save %s holds %d bytes but its size says %d; it cannot be "
                           "listed or loaded",
                           profile, base.CStr(), length, size.ToInt()));
    }
  }
}

TPrefsDB::~TPrefsDB() {
  Commit();
  for (sqlite3_stmt*& statement : statements_) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  sqlite3_close(db_);
}

bool TPrefsDB::OpenStorage(const str& name) {
  std::string path(name.CStr(), name.ByteLength());
  if (path.empty()) return false;
  std::error_code error;
  bool exists = std::filesystem::exists(path, error);
  // SQLite takes an empty file for a new database: every profile and save it once held is gone.
  if (exists && std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0 && !error)
    LogWrite("ERROR: TPrefsDB: prefsdb.dat is empty; every profile and saved game it held is gone");
  if (!commit_) {
    // Without the commit flag the file is only read, and only once: the session works on a copy.
    if (exists && OpenMemoryCopy(path)) return true;
    if (exists) LogWrite("ERROR: TPrefsDB: prefsdb.dat is damaged; starting from empty preferences");
    sqlite3_close(db_);
    db_ = nullptr;
    return sqlite3_open(":memory:", &db_) == SQLITE_OK && PrepareStorage() == SQLITE_OK;
  }
  int code = exists ? InspectDisk(path) : SQLITE_OK;
  if (code == SQLITE_OK) {
    code = OpenDisk(path, false);
  } else if ((code & 0xff) == SQLITE_READONLY) {
    // A hot journal (a writer died mid-commit) can only be rolled back by a writer: open the file for
    // writing, which restores its last commit, and look at it then.
    code = OpenDisk(path, true);
  }
  if (code == SQLITE_OK) return true;
  if (!exists || !IsDamage(code)) return false;
  // Kept rather than deleted: the player's save games may still be recoverable from it.
  MoveAside(path);
  return OpenDisk(path, false) == SQLITE_OK;
}

int TPrefsDB::CheckFile(sqlite3* db) {
  damage_ = "failed its integrity check";
  int code = IntegrityCheck(db);
  std::vector<std::string> missing;
  if (code == SQLITE_OK && !CanBeOurs(db, &missing)) {
    code = SQLITE_NOTADB;
    damage_ = "holds tables that are not the preferences'";
  }
  if (code == SQLITE_OK) LogMissingTables(missing);
  return code;
}

int TPrefsDB::InspectDisk(const std::string& path) {
  // Read-only, so that a file that is not ours or is damaged is moved aside exactly as it was found (opening
  // it for writing would set its journal mode, and a writer would check its write-ahead log into it).
  sqlite3* look = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &look, SQLITE_OPEN_READONLY, nullptr);
  if (code == SQLITE_OK) code = CheckFile(look);
  sqlite3_close(look);
  return code;
}

int TPrefsDB::OpenDisk(const std::string& path, bool check) {
  sqlite3_close(db_);
  db_ = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code == SQLITE_OK && check) code = CheckFile(db_);
  // A rollback journal with full syncs: a commit is on disk whole or not at all, even across a
  // power loss.
  if (code == SQLITE_OK) code = ExecCode("PRAGMA journal_mode=DELETE");
  if (code == SQLITE_OK) code = ExecCode("PRAGMA synchronous=FULL");
  if (code == SQLITE_OK) code = PrepareStorage();
  if (code == SQLITE_OK) return SQLITE_OK;
  for (sqlite3_stmt*& statement : statements_) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
  return code;
}

bool TPrefsDB::OpenMemoryCopy(const std::string& path) {
  sqlite3* disk = nullptr;
  bool copied = false;
  std::vector<std::string> missing;
  if (sqlite3_open_v2(path.c_str(), &disk, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      IntegrityCheck(disk) == SQLITE_OK && CanBeOurs(disk, &missing) && sqlite3_open(":memory:", &db_) == SQLITE_OK) {
    LogMissingTables(missing);
    sqlite3_backup* backup = sqlite3_backup_init(db_, "main", disk, "main");
    copied = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
  }
  sqlite3_close(disk);
  return copied && PrepareStorage() == SQLITE_OK;
}

void TPrefsDB::MoveAside(const std::string& path) {
  std::string kept = path + ".damaged-" + TimeStamp();
  std::error_code error;
  for (int n = 2; std::filesystem::exists(kept, error); ++n)
    kept = path + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
  std::filesystem::rename(path, kept, error);
  if (error) {
    LogWrite(StrPrintf("ERROR: TPrefsDB: prefsdb.dat %s and cannot be moved aside (%s)", damage_,
                       error.message().c_str()));
    return;
  }
  // A journal or write-ahead log left beside it belongs to the damaged file; the new one must not replay it.
  for (const char* side : {"-journal", "-wal", "-shm"})
    if (std::filesystem::exists(path + side, error)) std::filesystem::rename(path + side, kept + side, error);
  LogWrite(StrPrintf("ERROR: TPrefsDB: prefsdb.dat %s; kept as %s and started a new one", damage_, kept.c_str()));
}

int TPrefsDB::PrepareStorage() {
  int code = ExecCode("BEGIN IMMEDIATE");
  if (code == SQLITE_OK) code = ExecCode(kSchema);
  if (code == SQLITE_OK)
    code = ExecCode("COMMIT");
  else
    Exec("ROLLBACK");
  for (int i = 0; code == SQLITE_OK && i < kStatementCount; ++i)
    code = sqlite3_prepare_v3(db_, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr);
  return code;
}

str TPrefsDB::InstallationKey() {
  TFileHandle file;
  if (!file.Open("install.txt", FileModeRead)) {
    str key = GetSetting("installkey", "");
    key.MakeLower();
    return EncryptString(key.IsEmpty() ? str("unknown") : key);
  }
  int size = file.GetSize();
  if (size > 0) {
    std::string text(size, '\0');
    text.resize(file.Read(text.data(), size) > 0 ? static_cast<size_t>(size) : 0);
    str key(text.data(), static_cast<int>(text.size()));
    key.MakeLower();
    return EncryptString(key);
  }
  // An empty file means "the key this installation used last time".
  Query last(db_, "SELECT value FROM metaglobals WHERE key = ?1");
  last.Bind(1, str(kLastKey));
  if (last.Step() != SQLITE_ROW) return str("unknown");
  std::string bytes = last.Bytes(0);
  return str(bytes.c_str(), static_cast<int>(strnlen(bytes.c_str(), bytes.size())));
}

void TPrefsDB::LoadProfiles() {
  profiles_.clear();
  Query users(db_, "SELECT id FROM users WHERE install = ?1 ORDER BY id");
  users.Bind(1, install_);
  while (users.Step() == SQLITE_ROW) profiles_.push_back(users.Int(0));
}

bool TPrefsDB::Exec(const char* sql) { return ExecCode(sql) == SQLITE_OK; }

int TPrefsDB::ExecCode(const char* sql) {
  return db_ ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_CANTOPEN;
}

void TPrefsDB::BeginWrite() {
  // Writes gather in one transaction until the next commit, which makes them durable together.
  if (!commit_ || inTransaction_) return;
  if (Exec("BEGIN IMMEDIATE"))
    inTransaction_ = true;
  else
    LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
}

bool TPrefsDB::Commit() {
  const bool writeFailed = writeFailed_;
  writeFailed_ = false;
  if (!commit_ || !inTransaction_) return !writeFailed;
  if (!writeFailed && Exec("COMMIT")) {
    inTransaction_ = false;
    return true;
  }
  if (writeFailed)
    LogWrite("ERROR: TPrefsDB: a write failed; the values written since the last commit are not kept");
  else
    LogWrite(StrPrintf("ERROR: TPrefsDB: commit failed: %s", sqlite3_errmsg(db_)));
  if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  if (sqlite3_get_autocommit(db_)) {
    // The transaction is rolled back: forget what this session believed it had written.
    inTransaction_ = false;
    LoadProfiles();
    cache_.clear();
    currentUser_ = -2;
  }
  return false;
}

void TPrefsDB::LimitPages(int pages) {
  if (db_) Exec(StrPrintf("PRAGMA max_page_count = %d", pages).CStr());
}

bool TPrefsDB::ReadRow(Statement select, int64_t owner, const str& key, std::vector<uint8_t>& plain) {
  sqlite3_stmt* statement = statements_[select];
  if (!statement) return false;
  sqlite3_bind_int64(statement, 1, owner);
  sqlite3_bind_text(statement, 2, key.CStr(), key.ByteLength(), SQLITE_TRANSIENT);
  bool found = sqlite3_step(statement) == SQLITE_ROW;
  if (found) {
    const void* data = sqlite3_column_blob(statement, 0);
    int size = sqlite3_column_bytes(statement, 0);
    plain.assign(size, 0);
    if (size > 0 && DecryptBytes(data, size, plain.data(), size, false) == 0)
      plain.resize(GetLastLength());
    else
      plain.clear();
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return found;
}

void TPrefsDB::WriteRow(Statement upsert, int64_t owner, const str& key, const void* data, int size) {
  sqlite3_stmt* statement = statements_[upsert];
  if (!statement) return;
  int needed = EncryptBytes(data, size, nullptr, 0, false);
  std::vector<uint8_t> cipher(needed);
  if (EncryptBytes(data, size, cipher.data(), needed, false) != 0) return;
  BeginWrite();
  sqlite3_bind_int64(statement, 1, owner);
  sqlite3_bind_text(statement, 2, key.CStr(), key.ByteLength(), SQLITE_TRANSIENT);
  sqlite3_bind_blob(statement, 3, cipher.data(), needed, SQLITE_TRANSIENT);
  if (sqlite3_step(statement) != SQLITE_DONE) {
    LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
    writeFailed_ = true;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

std::string TPrefsDB::CacheKey(const str& key) {
  // The cache follows the database's rule: keys differing only in ASCII case are one key.
  std::string lower(key.CStr(), key.ByteLength());
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool TPrefsDB::IsCurrentScope(int scope) {
  return scope == -2 || (scope >= 0 && scope == GetCurrentUser());
}

int TPrefsDB::GetCurrentUser() {
  if (currentUser_ != -2) return currentUser_;
  int user = GetInt(currentUserKey_, -1, -1);
  currentUser_ = user < 0 ? -1 : user;
  cache_.clear();
  return currentUser_;
}

int TPrefsDB::GetUserCount() { return static_cast<int>(profiles_.size()); }

void TPrefsDB::EnsureProfile(int index) {
  if (index < GetUserCount()) return;
  BeginWrite();
  Query add(db_, "INSERT INTO users(install) VALUES(?1)");
  while (index >= GetUserCount()) {
    add.Bind(1, install_);
    if (add.Step() != SQLITE_DONE) {
      LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
      return;
    }
    profiles_.push_back(sqlite3_last_insert_rowid(db_));
    add.Reset();
  }
}

str TPrefsDB::GetStr(str key, str def, int scope) {
  if (scope < -2) return def;
  std::vector<uint8_t> plain;
  if (IsCurrentScope(scope)) {
    int user = GetCurrentUser();
    if (user >= 0) {
      std::string cacheKey = CacheKey(key);
      if (key.Compare(currentUserKey_, StrFlags::IgnoreCase) != 0) {
        auto cached = cache_.find(cacheKey);
        if (cached != cache_.end() && cached->second.HasText()) return cached->second;
      }
      str result = def;
      if (user < GetUserCount() && ReadRow(kSelectUser, profiles_[user], key, plain)) result = ToText(plain);
      // A default is remembered too, so it answers later reads until the cache is emptied.
      cache_[cacheKey] = result;
      return result;
    }
    return ReadRow(kSelectGlobal, install_, key, plain) ? ToText(plain) : def;
  }
  if (scope == -1) return ReadRow(kSelectGlobal, install_, key, plain) ? ToText(plain) : def;
  if (scope >= GetUserCount()) return def;
  return ReadRow(kSelectUser, profiles_[scope], key, plain) ? ToText(plain) : def;
}

int TPrefsDB::GetInt(str key, int def, int scope) {
  return GetStr(key, StrPrintf("%d", def), scope).ToInt();
}

void TPrefsDB::SetStr(str key, str value, int scope, bool commitNow) {
  WriteValue(key, value.CStr(), value.ByteLength(), scope, commitNow, &value);
}

void TPrefsDB::SetInt(str key, int value, int scope, bool commitNow) {
  SetStr(key, StrPrintf("%d", value), scope, commitNow);
}

void TPrefsDB::SetBinary(str key, const void* data, int size, int scope, bool commitNow) {
  if (size < 0 || (data == nullptr && size > 0)) return;
  WriteValue(key, data, size, scope, commitNow, nullptr);
}

void TPrefsDB::WriteValue(const str& key, const void* data, int size, int scope, bool commitNow,
                          const str* text) {
  if (scope < -2) return;
  if (scope >= 0 && !IsCurrentScope(scope)) {
    EnsureProfile(scope);
    if (scope < GetUserCount()) WriteRow(kUpsertUser, profiles_[scope], key, data, size);
  } else if (scope != -1 && GetCurrentUser() >= 0) {
    int user = GetCurrentUser();
    EnsureProfile(user);
    if (user < GetUserCount()) WriteRow(kUpsertUser, profiles_[user], key, data, size);
    // A block under a key that also had text cached must not leave the old text answering reads.
    if (text)
      cache_[CacheKey(key)] = *text;
    else
      cache_.erase(CacheKey(key));
  } else {
    WriteRow(kUpsertGlobal, install_, key, data, size);
    // The globals hold "curuser": the next read of the current profile must see a change.
    currentUser_ = -2;
  }
  if (commitNow) Commit();
}

int TPrefsDB::GetBinary(str key, void* buffer, int size, int scope) {
  if (scope < -2) return -1;
  std::vector<uint8_t> plain;
  bool found;
  if (scope == -1) {
    found = ReadRow(kSelectGlobal, install_, key, plain);
  } else {
    int user = scope == -2 ? GetCurrentUser() : scope;
    if (user < 0 || user >= GetUserCount()) return -1;
    found = ReadRow(kSelectUser, profiles_[user], key, plain);
  }
  if (!found) return -1;
  int length = static_cast<int>(plain.size());
  if (buffer == nullptr || size < length) return length;
  if (length > 0) std::memcpy(buffer, plain.data(), length);
  return 0;
}

void TPrefsDB::DeleteUser(int index) {
  if (index < 0 || index >= GetUserCount()) return;
  BeginWrite();
  // A savepoint, so that a failed step takes back only this delete (never half a profile), also inside
  // the transaction that gathers uncommitted writes and without the commit flag.
  if (!Exec("SAVEPOINT deleteuser")) {
    LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
    return;
  }
  bool deleted;
  {
    Query values(db_, "DELETE FROM uservalues WHERE user = ?1");
    values.Bind(1, profiles_[index]);
    Query user(db_, "DELETE FROM users WHERE id = ?1");
    user.Bind(1, profiles_[index]);
    deleted = values.Step() == SQLITE_DONE && user.Step() == SQLITE_DONE;
    if (!deleted) LogWrite(StrPrintf("ERROR: TPrefsDB: %s", sqlite3_errmsg(db_)));
  }
  if (!deleted) {
    Exec("ROLLBACK TO deleteuser");
    Exec("RELEASE deleteuser");
    return;
  }
  Exec("RELEASE deleteuser");
  profiles_.erase(profiles_.begin() + index);
  // Profile numbers after it have moved; cached values may belong to another profile now.
  cache_.clear();
  currentUser_ = -2;
  Commit();
}

}  // namespace QB50
