// The preferences database: scopes, the profile cache, profiles made by writes and shifted by
// deletes, binary blocks, what reaches the file and when, damaged files, and a writer killed
// in the middle of its commits.
#include "core/resources/prefs_db.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {
namespace {

namespace fs = std::filesystem;

class PrefsDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("qb-prefs-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ClearFileMap();  // names resolved for an earlier test's folder are remembered there
    SetDataFolders(dir_.c_str(), dir_.c_str(), dir_.c_str());
    SetSetting("encryptionkey", "Testkey");
    SetSetting("installkey", "");
    LogInit(dir_.c_str());
  }
  void TearDown() override {
    LogInit(static_cast<const char*>(nullptr));
    ClearFileMap();
    SetDataFolders("", "", "");
    fs::remove_all(dir_);
  }

  fs::path DbPath() const { return dir_ / "prefsdb.dat"; }

  std::string ReadFile(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Rows of one column of the file, read past the engine.
  std::vector<std::string> Column(const char* sql) const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      const char* p = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      rows.emplace_back(p ? p : "", sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  std::vector<fs::path> DamagedCopies() const {
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(dir_))
      if (const std::string name = entry.path().filename().string();
          name.find("prefsdb.dat.damaged-") == 0 && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos && name.find("-journal") == std::string::npos)
        found.push_back(entry.path());
    return found;
  }

  fs::path dir_;
};

TEST_F(PrefsDBTest, InstallationKeyAndItsRow) {
  str unknown = TEncryption("Testkey").EncryptString("unknown");
  { TPrefsDB db(true); }
  { TPrefsDB db(true); }
  // One row for the default key, found again by the second run; "lastkey" keeps it with a NUL.
  EXPECT_EQ(Column("SELECT key FROM install"), std::vector<std::string>{unknown.CStr()});
  EXPECT_EQ(Column("SELECT value FROM metaglobals WHERE key = 'lastkey'"),
            std::vector<std::string>{std::string(unknown.CStr()) + '\0'});

  SetSetting("installkey", "MyKEY");  // lower-cased before enciphering
  { TPrefsDB db(true); }
  str mine = TEncryption("Testkey").EncryptString("mykey");
  EXPECT_EQ(Column("SELECT key FROM install ORDER BY id"), (std::vector<std::string>{unknown.CStr(), mine.CStr()}));

  // An "install.txt" wins over the setting; an empty one means the key used last time.
  static const char kInstall[] = "Shop-7";
  RegisterMemoryFile("install.txt", kInstall, 6);
  { TPrefsDB db(true); }
  str shop = TEncryption("Testkey").EncryptString("shop-7");
  RegisterMemoryFile("install.txt", kInstall, 0);
  {
    TPrefsDB db(true);
    db.SetStr("v", "x", -1, true);
  }
  RegisterMemoryFile("install.txt", nullptr, 0);
  EXPECT_EQ(Column("SELECT key FROM install ORDER BY id"),
            (std::vector<std::string>{unknown.CStr(), mine.CStr(), shop.CStr()}));
  EXPECT_EQ(Column("SELECT install FROM globals"), std::vector<std::string>{"3"});
}

TEST_F(PrefsDBTest, ScopesAndTheCurrentProfile) {
  TPrefsDB db(true);
  EXPECT_EQ(db.GetCurrentUser(), -1);
  // Without a current profile, scope -2 is the globals.
  db.SetStr("name", "global", -2, false);
  EXPECT_EQ(db.GetStr("name", "", -1), str("global"));

  db.SetStr("name", "zero", 0, false);
  db.SetStr("name", "two", 2, false);
  EXPECT_EQ(db.GetUserCount(), 3);
  EXPECT_EQ(db.GetStr("name", "none", 1), str("none"));

  db.SetInt("curuser", 2, -1, false);
  EXPECT_EQ(db.GetCurrentUser(), 2);
  EXPECT_EQ(db.GetStr("name", "", -2), str("two"));
  EXPECT_EQ(db.GetStr("name", "", 0), str("zero"));
  EXPECT_EQ(db.GetStr("name", "", -1), str("global"));

  db.SetInt("level", 7, -2, false);  // lands in profile 2
  EXPECT_EQ(db.GetInt("level", 0, 2), 7);
  EXPECT_EQ(db.GetInt("level", -5, 0), -5);

  // A stored -2 means no current profile.
  db.SetInt("curuser", -2, -1, false);
  EXPECT_EQ(db.GetCurrentUser(), -1);

  // Scopes below -2 name nothing.
  db.SetStr("name", "lost", -3, false);
  EXPECT_EQ(db.GetStr("name", "dflt", -3), str("dflt"));
  EXPECT_EQ(db.GetStr("name", "", -1), str("global"));
}

TEST_F(PrefsDBTest, ProfilesAreMadeByWritesNotReads) {
  TPrefsDB db(true);
  db.SetStr("name", "first", 0, false);
  db.SetInt("score", 10, 3, false);
  EXPECT_EQ(db.GetUserCount(), 4);
  EXPECT_EQ(db.GetInt("score", 0, 3), 10);
  EXPECT_EQ(db.GetStr("score", "none", 2), str("none"));

  EXPECT_EQ(db.GetStr("name", "dflt", 7), str("dflt"));
  EXPECT_EQ(db.GetBinary("name", nullptr, 0, 7), -1);
  EXPECT_EQ(db.GetUserCount(), 4);
}

TEST_F(PrefsDBTest, CacheOfTheCurrentProfile) {
  TPrefsDB db(true);
  db.SetInt("curuser", 0, -1, false);
  // A default is remembered as the answer for that key ...
  EXPECT_EQ(db.GetStr("music", "80", -2), str("80"));
  EXPECT_EQ(db.GetStr("music", "50", -2), str("80"));
  EXPECT_EQ(db.GetStr("music", "50", 0), str("80"));  // scope 0 is the current profile
  // ... until a change of the globals makes the current profile be read again.
  db.SetStr("other", "x", -1, false);
  EXPECT_EQ(db.GetStr("music", "50", -2), str("50"));

  // Keys differ only by ASCII case: one value, in the file and in the cache.
  db.SetStr("Volume", "5", -2, false);
  EXPECT_EQ(db.GetStr("VOLUME", "", -2), str("5"));
  db.SetStr("VOLUME", "6", -2, false);
  EXPECT_EQ(db.GetStr("volume", "", -2), str("6"));
  EXPECT_EQ(db.GetStr("vOLUME", "", -2), str("6"));
  db.SetStr("Name", "a", -1, false);
  db.SetStr("NAME", "b", -1, false);
  EXPECT_EQ(db.GetStr("name", "", -1), str("b"));

  // A block written over a cached text is what later reads see.
  db.SetStr("slot", "text", -2, false);
  db.SetBinary("slot", "block", 5, -2, false);
  EXPECT_EQ(db.GetStr("slot", "", -2), str("block"));
}

TEST_F(PrefsDBTest, DeleteUserShiftsLaterProfiles) {
  {
    TPrefsDB db(true);
    for (int i = 0; i < 3; ++i) db.SetStr("name", StrPrintf("p%d", i), i, false);
    db.DeleteUser(5);
    db.DeleteUser(-1);
    EXPECT_EQ(db.GetUserCount(), 3);
    db.DeleteUser(0);
    EXPECT_EQ(db.GetUserCount(), 2);
    EXPECT_EQ(db.GetStr("name", "", 0), str("p1"));
    EXPECT_EQ(db.GetStr("name", "", 1), str("p2"));
  }
  TPrefsDB db(true);  // the delete was committed
  EXPECT_EQ(db.GetUserCount(), 2);
  EXPECT_EQ(db.GetStr("name", "", 0), str("p1"));
  db.SetStr("name", "new", 2, true);  // a new profile comes after the survivors
  EXPECT_EQ(db.GetStr("name", "", 2), str("new"));
  EXPECT_EQ(db.GetStr("name", "", 1), str("p2"));
}

TEST_F(PrefsDBTest, BinaryBlocksAndTheLengthQuery) {
  TPrefsDB db(true);
  std::vector<uint8_t> block(100);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);  // holds NULs
  db.SetBinary("save_data", block.data(), 100, 1, false);
  db.SetBinary("empty", "", 0, -1, false);

  EXPECT_EQ(db.GetBinary("save_data", nullptr, 0, 1), 100);
  std::vector<uint8_t> out(100);
  EXPECT_EQ(db.GetBinary("save_data", out.data(), 99, 1), 100);
  EXPECT_EQ(db.GetBinary("save_data", out.data(), 100, 1), 0);
  EXPECT_EQ(out, block);
  EXPECT_EQ(db.GetBinary("empty", out.data(), 100, -1), 0);

  EXPECT_EQ(db.GetBinary("missing", out.data(), 100, 1), -1);
  EXPECT_EQ(db.GetBinary("save_data", out.data(), 100, 0), -1);
  EXPECT_EQ(db.GetBinary("save_data", out.data(), 100, -2), -1);  // no current profile
  EXPECT_EQ(db.GetBinary("save_data", out.data(), 100, -3), -1);
  db.SetInt("curuser", 1, -1, false);
  EXPECT_EQ(db.GetBinary("save_data", nullptr, 0, -2), 100);
}

TEST_F(PrefsDBTest, ValuesSurviveReopeningAndAreEnciphered) {
  {
    TPrefsDB db(true);
    db.SetStr("greeting", "plain-text-marker", -1, false);  // committed at destruction
    db.SetInt("curuser", 1, -1, false);
    db.SetBinary("save_data", "BLOCK-MARKER", 12, 1, true);
  }
  std::string file = ReadFile(DbPath());
  EXPECT_EQ(file.find("plain-text-marker"), std::string::npos);
  EXPECT_EQ(file.find("BLOCK-MARKER"), std::string::npos);

  TPrefsDB db(true);
  EXPECT_EQ(db.GetStr("greeting", "", -1), str("plain-text-marker"));
  EXPECT_EQ(db.GetCurrentUser(), 1);
  char out[12];
  EXPECT_EQ(db.GetBinary("save_data", out, 12, -2), 0);
  EXPECT_EQ(std::string(out, 12), "BLOCK-MARKER");
}

TEST_F(PrefsDBTest, WithoutTheCommitFlagTheFileIsNeverWritten) {
  {
    TPrefsDB db(false);
    db.SetStr("a", "1", -1, true);
    db.Commit();
  }
  EXPECT_FALSE(fs::exists(DbPath()));

  {
    TPrefsDB db(true);
    db.SetStr("a", "old", -1, true);
  }
  std::string before = ReadFile(DbPath());
  {
    TPrefsDB db(false);
    EXPECT_EQ(db.GetStr("a", "", -1), str("old"));  // reads the file's values
    db.SetStr("a", "new", -1, true);
    db.SetStr("b", "x", 4, true);
    db.DeleteUser(0);
    EXPECT_EQ(db.GetStr("a", "", -1), str("new"));
  }
  EXPECT_EQ(ReadFile(DbPath()), before);
  EXPECT_FALSE(fs::exists(dir_ / "prefsdb.dat-journal"));
}

TEST_F(PrefsDBTest, DamagedFileIsMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& path);
  };
  const Case cases[] = {
      {"not a database",
       [](const fs::path& path) { std::ofstream(path, std::ios::binary) << std::string(3000, 'M'); }},
      {"damaged page", [](const fs::path& path) {
         // The schema on page 1 stays readable; the b-tree pages after it are garbage.
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(4096);
         file << std::string(3 * 4096, '\xA5');
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& copy : DamagedCopies()) fs::remove(copy);
    {
      TPrefsDB db(true);
      for (int i = 0; i < 200; ++i) db.SetInt(StrPrintf("key%d", i), i, i % 3, false);
    }
    c.damage(DbPath());
    {
      TPrefsDB db(true);
      EXPECT_EQ(db.GetUserCount(), 0);
      db.SetStr("fresh", "yes", -1, true);
    }
    ASSERT_EQ(DamagedCopies().size(), 1u);
    EXPECT_EQ(Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    TPrefsDB db(true);
    EXPECT_EQ(db.GetStr("fresh", "", -1), str("yes"));
  }
  std::string log = ReadFile(dir_ / "logfile.txt");
  EXPECT_NE(log.find("prefsdb.dat failed its integrity check"), std::string::npos) << log;
}

// A sound SQLite file of someone else's is moved aside untouched, as a damaged one is, and a new file of ours
// takes its place for good.
TEST_F(PrefsDBTest, FileWithTablesOfAnotherProgramIsMovedAsideUntouched) {
  const char* const schemas[] = {
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) VALUES('mine');",
      // Opening it for writing would change its header (the journal mode) before anyone saw whose it is.
      "PRAGMA journal_mode=WAL; CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('wal');",
      // One of our names with other columns: creating the rest of our tables would not make it usable.
      "CREATE TABLE globals(name TEXT, value TEXT); INSERT INTO globals VALUES('a', 'b');",
  };
  for (const char* schema : schemas) {
    SCOPED_TRACE(schema);
    for (auto& copy : DamagedCopies()) fs::remove(copy);
    fs::remove(DbPath());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const std::string before = ReadFile(DbPath());
    {
      TPrefsDB db(true);
      db.SetStr("fresh", "yes", -1, true);
      EXPECT_EQ(db.GetStr("fresh", "", -1), str("yes"));
    }
    ASSERT_EQ(DamagedCopies().size(), 1u);
    EXPECT_EQ(ReadFile(DamagedCopies()[0]), before);
    TPrefsDB db(true);
    EXPECT_EQ(db.GetStr("fresh", "", -1), str("yes"));
    EXPECT_EQ(DamagedCopies().size(), 1u);
  }
  std::string log = ReadFile(dir_ / "logfile.txt");
  EXPECT_NE(log.find("prefsdb.dat holds tables that are not the preferences'; kept as"), std::string::npos) << log;
}

// Another program's table beside ours is left alone: the file is still ours, with every save in it.
TEST_F(PrefsDBTest, ExtraTablesAreIgnored) {
  {
    TPrefsDB db(true);
    db.SetBinary("save0_data", "block", 5, 0, false);
    db.SetInt("save0_size", 5, 0, true);
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE addon(x); CREATE INDEX addon_x ON addon(x);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  {
    TPrefsDB db(true);
    EXPECT_EQ(db.GetUserCount(), 1);
    EXPECT_EQ(db.GetBinary("save0_data", nullptr, 0, 0), 5);
    EXPECT_EQ(db.GetInt("save0_size", 0, 0), 5);
  }
  EXPECT_TRUE(DamagedCopies().empty());
  EXPECT_EQ(Column("SELECT name FROM sqlite_master WHERE name = 'addon'"), std::vector<std::string>{"addon"});
  EXPECT_EQ(ReadFile(dir_ / "logfile.txt").find("TPrefsDB"), std::string::npos);
}

// Damage that leaves a file SQLite can open but hides the saves from the game: each is told in the log, and
// a sound save beside them is not.
TEST_F(PrefsDBTest, DamageThatHidesSavesIsLogged) {
  struct Case {
    const char* name;
    std::function<void(TPrefsDB&)> prepare;  // through the engine, on the sound file
    const char* sql;                         // past the engine, afterwards
    const char* line;
  };
  const Case cases[] = {
      {"size missing", nullptr, "DELETE FROM uservalues WHERE key = 'save1_size'",
       "ERROR: TPrefsDB: profile 0: the save save1 (300 bytes) has no size; it cannot be listed or loaded"},
      {"size random", nullptr, "UPDATE uservalues SET value = x'8f1c2d3e4f5a6b7c' WHERE key = 'save1_size'",
       "ERROR: TPrefsDB: profile 0: the save save1 holds 300 bytes but its size says"},
      {"size zero", [](TPrefsDB& db) { db.SetInt("save1_size", 0, 0, true); }, nullptr,
       "ERROR: TPrefsDB: profile 0: the save save1 holds 300 bytes but its size says 0;"},
      {"values table dropped", nullptr, "DROP TABLE uservalues",
       "ERROR: TPrefsDB: prefsdb.dat has lost its table uservalues; what it held is gone"},
      {"current profile is nobody", [](TPrefsDB& db) { db.SetInt("curuser", 4, -1, true); }, nullptr,
       "ERROR: TPrefsDB: the current profile 4 does not exist (1 profiles); its saves are not shown"},
      {"empty file", nullptr, nullptr,
       "ERROR: TPrefsDB: prefsdb.dat is empty; every profile and saved game it held is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DbPath());
    LogInit(dir_.c_str());
    {
      TPrefsDB db(true);
      const std::string block(300, 'b');
      db.SetInt("curuser", 0, -1, false);
      for (const char* save : {"save0", "save1"}) {
        db.SetBinary(StrPrintf("%s_data", save), block.data(), int(block.size()), 0, false);
        db.SetInt(StrPrintf("%s_size", save), int(block.size()), 0, false);
      }
      const uint8_t deleted = 0;  // what deleting a save leaves: not damage
      db.SetBinary("save2_data", &deleted, 1, 0, false);
      db.SetInt("save2_size", 0, 0, true);
      if (c.prepare) c.prepare(db);
    }
    if (c.sql) {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
      sqlite3_close(other);
    }
    if (std::string(c.name) == "empty file") fs::resize_file(DbPath(), 0);
    LogInit(dir_.c_str());
    { TPrefsDB db(true); }
    const std::string log = ReadFile(dir_ / "logfile.txt");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("save0"), std::string::npos) << log;
    EXPECT_EQ(log.find("save2"), std::string::npos) << log;
    EXPECT_TRUE(DamagedCopies().empty());
  }
}

// A delete whose second step fails takes nothing away: not the profile's values, not the writes waiting
// for the next commit.
TEST_F(PrefsDBTest, FailedDeleteUserRollsBack) {
  TPrefsDB db(true);
  db.SetStr("name", "p0", 0, false);
  db.SetStr("name", "p1", 1, true);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  const char* refuse = "CREATE TRIGGER refuse BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'refused'); END";
  ASSERT_EQ(sqlite3_exec(other, refuse, nullptr, nullptr, nullptr), SQLITE_OK);
  db.SetStr("pending", "kept", -1, false);
  db.DeleteUser(0);
  EXPECT_EQ(db.GetUserCount(), 2);
  EXPECT_EQ(db.GetStr("name", "", 0), str("p0"));
  db.Commit();
  ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Column("SELECT count(*) FROM uservalues"), std::vector<std::string>{"2"});
  EXPECT_EQ(Column("SELECT count(*) FROM globals WHERE key = 'pending'"), std::vector<std::string>{"1"});
  EXPECT_NE(ReadFile(dir_ / "logfile.txt").find("refused"), std::string::npos);
}

// A file that another writer holds locked is in use, not damaged: it stays where it is, untouched,
// and this session keeps its preferences in memory.
TEST_F(PrefsDBTest, LockedFileIsNotTakenForDamaged) {
  {
    TPrefsDB db(true);
    db.SetStr("kept", "yes", -1, true);
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    TPrefsDB db(true);
    db.SetStr("session", "only", -1, true);
    EXPECT_EQ(db.GetStr("session", "", -1), str("only"));
  }
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_TRUE(DamagedCopies().empty());
  TPrefsDB db(true);
  EXPECT_EQ(db.GetStr("kept", "", -1), str("yes"));
  EXPECT_EQ(db.GetStr("session", "none", -1), str("none"));
}

TEST_F(PrefsDBTest, MissingEncryptionKeyIsLogged) {
  SetSetting("encryptionkey", "");
  {
    TPrefsDB db(true);
    db.SetStr("a", "b", -1, true);
    EXPECT_EQ(db.GetStr("a", "", -1), str("b"));
  }
  std::string log = ReadFile(dir_ / "logfile.txt");
  EXPECT_NE(log.find("ERROR: No encryption key set before TPrefsDB construction!"), std::string::npos);
}

// A writer killed at an arbitrary point of a stream of commits leaves a file that opens, passes
// its integrity check and holds the last commit it reported or the one it was making.
TEST_F(PrefsDBTest, KilledWriterLeavesLastCommit) {
  int last = 0;
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      TPrefsDB db(true);
      std::string padding(3000, 'p');
      for (int i = db.GetInt("counter", 0, -1) + 1;; ++i) {
        // Two scopes and a large value in one commit: all of it or none must be on disk.
        db.SetInt("counter", i, -1, false);
        db.SetStr("padding", StrPrintf("%s%c", padding.c_str(), 'a' + i % 26), 0, false);
        db.SetInt("counter", i, 0, false);
        db.Commit();
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
      }
    }
    close(fds[1]);
    int reported = 0, value = 0;
    while (reported < last + 5 + round * 7 && read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    usleep(round * 300);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    while (read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    close(fds[0]);

    // Opening first: it rolls back a journal the killed writer left behind.
    TPrefsDB db(true);
    EXPECT_EQ(Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    int stored = db.GetInt("counter", -1, -1);
    EXPECT_TRUE(stored == reported || stored == reported + 1) << stored << " after " << reported;
    EXPECT_EQ(db.GetInt("counter", -1, 0), stored);
    EXPECT_EQ(db.GetStr("padding", "", 0).ByteLength(), 3001);
    last = stored;
  }
  EXPECT_TRUE(DamagedCopies().empty());
}

}  // namespace
}  // namespace QB50
