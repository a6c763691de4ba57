// The SQLite store: what survives a save and a reopen, what a killed process loses, and that a
// file it cannot use is refused and left exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

#include "EngineHarness.h"
#include "platform/store/LocalStore.h"

namespace tf {
namespace {

using test::ReadBytes;
using test::TempDir;

// Runs `body` in a child process that then dies without closing anything, as a killed game
// would. Returns the child's exit status.
int InKilledProcess(const std::function<void()>& body) {
  // The child works on a copy of the parent's memory, so what the body changes through its
  // captures stays in the child. Only what it writes to files can be seen by the test afterwards.
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit runs no static destructors or exit handlers, so nothing gets a chance to close the
    // store. It also keeps the child from returning into the test runner and going on with the
    // tests there.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which a caller expecting 0 sees as
  // a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SqliteStore : public ::testing::Test {
 protected:
  // Stores opened one after another in a test get the same path, which is how a test reopens what
  // it saved.
  std::string Path() const { return dir.File("store.db"); }
  TempDir dir;
};

TEST_F(SqliteStore, EveryKindOfValueSurvivesASaveAndAReopen) {
  // 10000 bytes do not fit in one SQLite page of the default 4096 bytes, so this text has to be
  // stored across several.
  const std::string longText(10000, 'x');
  {
    // The inner block destroys this store before the next one opens, so the values checked below
    // come from the file and not from memory.
    SqliteLocalStore store(Path());
    store.SetInt("Zero", 0);
    store.SetInt("Min", INT32_MIN);
    store.SetInt("Max", INT32_MAX);
    store.SetString("Empty", "");
    // Quotes of both kinds would break an SQL statement that had the text pasted in, and the other
    // characters take more than one byte each in UTF-8.
    store.SetString("Name", "Zoë «quoted» 'single' \"double\"");
    store.SetString("Date", "12/23/2026 3:45:30 AM");
    store.SetString("Long", longText);
    store.SetInt("Changed", 1);
    store.SetString("Changed", "now a text");
    store.Save();
  }
  SqliteLocalStore store(Path());
  // The defaults differ from the stored values, here -1 against 0, so a lost entry cannot pass for
  // a kept one.
  EXPECT_EQ(store.GetInt("Zero", -1), 0);
  EXPECT_EQ(store.GetInt("Min", 0), INT32_MIN);
  EXPECT_EQ(store.GetInt("Max", 0), INT32_MAX);
  EXPECT_TRUE(store.HasKey("Empty"));
  EXPECT_EQ(store.GetString("Empty", "default"), "");
  EXPECT_EQ(store.GetString("Name", ""), "Zoë «quoted» 'single' \"double\"");
  EXPECT_EQ(store.GetString("Date", ""), "12/23/2026 3:45:30 AM");
  EXPECT_EQ(store.GetString("Long", ""), longText);
  EXPECT_EQ(store.GetString("Changed", ""), "now a text");
  EXPECT_EQ(store.GetInt("Changed", 7), 7) << "a key has one kind";
  EXPECT_EQ(store.GetInt("Missing", 5), 5);
  // Nine Set calls made eight entries, because "Changed" was set twice under one key. Asking for
  // "Missing" must not have added a ninth.
  EXPECT_EQ(store.Entries().size(), 8u);
}

TEST_F(SqliteStore, AProcessKilledAfterItsLastSaveKeepsWhatWasSavedAndLosesTheRest) {
  {
    // This store is closed before the fork, since a SQLite connection must not be carried over
    // into a child process.
    SqliteLocalStore store(Path());
    store.SetInt("Coins", 10);
    store.Save();
  }
  int status = InKilledProcess([&] {
    // A local object would be destroyed, and so closed, when the lambda returns. On the heap its
    // destructor never runs.
    auto* store = new SqliteLocalStore(Path());  // never closed: the process dies
    store->SetInt("Coins", 25);
    store->SetString("Player", "saved");
    store->Save();
    // From here on nothing is saved: an overwrite, a new key, a delete of everything and a key set
    // after it. None of it may reach the file.
    store->SetInt("Coins", 99);
    store->SetString("Unsaved", "lost");
    store->DeleteAll();
    store->SetInt("AfterDelete", 1);
  });
  ASSERT_EQ(status, 0);
  SqliteLocalStore store(Path());
  // 10 would mean that the child's save was lost, 99 that an unsaved value got into the file, and
  // -1 that the unsaved delete did.
  EXPECT_EQ(store.GetInt("Coins", -1), 25);
  EXPECT_EQ(store.GetString("Player", ""), "saved");
  EXPECT_FALSE(store.HasKey("Unsaved"));
  EXPECT_FALSE(store.HasKey("AfterDelete"));
}

TEST_F(SqliteStore, DeleteAllTakesEffectWithTheNextSave) {
  {
    SqliteLocalStore store(Path());
    store.SetInt("Old", 1);
    store.SetString("OldText", "a");
    store.Save();
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("Old"));
    store.SetInt("New", 2);
    // The save has to apply the delete before the new values. In the other order "Old" would
    // vanish too; as it is, "New" = 2 and "Old" = 3 remain and "OldText" is gone.
    store.SetInt("Old", 3);  // set again after the delete
    store.Save();
  }
  {
    SqliteLocalStore store(Path());
    EXPECT_EQ(store.Entries().size(), 2u);
    EXPECT_EQ(store.GetInt("New", 0), 2);
    EXPECT_EQ(store.GetInt("Old", 0), 3);
    EXPECT_FALSE(store.HasKey("OldText"));
    // Here the delete is the whole change, with no value set after it, and the save must still
    // write it.
    store.DeleteAll();
    store.Save();
  }
  SqliteLocalStore store(Path());
  EXPECT_TRUE(store.Entries().empty());
}

// ---- files the store refuses ----

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the caller goes on. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// This is a sound SQLite file with a table of another program, so it has to be refused for its
// content and not for its format.
void MakeForeignDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('one');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A real store whose pages are then overwritten in the middle.
void MakeDamagedStore(const std::string& path) {
  {
    SqliteLocalStore store(path);
    for (int i = 0; i < 2000; ++i) store.SetString("Key" + std::to_string(i), std::string(50, 'v'));
    store.Save();
  }
  std::string bytes = ReadBytes(path);
  // Besides showing that the store is big enough to damage, this keeps the unsigned subtraction in
  // the loop below from wrapping round, as it would for a file under 4096 bytes.
  ASSERT_GT(bytes.size(), 20000u);
  std::mt19937 random(7);
  // Every third byte is replaced, sparing the first and the last 4096. The SQLite header is thus
  // intact and the damage lies further in. The fixed seed gives the same damage on each run.
  for (size_t i = 4096; i < bytes.size() - 4096; i += 3) bytes[i] = static_cast<char>(random());
  WriteFile(path, bytes);
}

// A store of the right shape holding one row that this game never writes.
std::function<void(const std::string&)> StoreWithRow(const char* row) {
  // The lambda keeps the pointer and not a copy of the text, so `row` must still be valid when the
  // test calls it. The string literals passed below are.
  return [row](const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Two good rows come first, so the refusal must be due to the last one. SQLite accepts all of
    // these rows: a TEXT primary key may be NULL, and an INTEGER column keeps 'seven' as a text
    // and 1.5 as a fraction.
    std::string sql =
        "CREATE TABLE entries (key TEXT PRIMARY KEY, int_value INTEGER, text_value TEXT);"
        "INSERT INTO entries VALUES ('Coins', 10, NULL), ('UserName', NULL, 'Ann');"
        "INSERT INTO entries VALUES " +
        std::string(row) + ";";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
}

std::string Garbage(size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

struct RefusedCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

// SqliteStore already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RefusedFile : public SqliteStore, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFile, IsReportedAsAStoreErrorAndLeftByteForByte) {
  GetParam().make(Path());
  const std::string before = ReadBytes(Path());
  // With an empty or missing file the comparison of bytes at the end would prove nothing.
  ASSERT_FALSE(before.empty());

  try {
    SqliteLocalStore store(Path());
    // ADD_FAILURE does not leave the test, so the checks on the file below still run.
    ADD_FAILURE() << "the store opened the file";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find(Path()), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(Path()), before);
  // SQLite puts its write-ahead log and its rollback journal beside the database under these
  // names. A refusal must not leave either behind.
  EXPECT_FALSE(std::filesystem::exists(Path() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(Path() + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    ::testing::Values(
        RefusedCase{"RandomBytes", [](const std::string& p) { WriteFile(p, Garbage(8192)); }},
        RefusedCase{"ShortText", [](const std::string& p) { WriteFile(p, "not a database\n"); }},
        RefusedCase{"SqliteHeaderThenGarbage",
                    [](const std::string& p) {
                      // The 15 characters and the zero byte make up the 16-byte mark that opens a
                      // SQLite file. With 4080 bytes of garbage the file is 4096 bytes long. The
                      // zero is added apart because a literal's text ends at its first zero.
                      WriteFile(p, std::string("SQLite format 3") + '\0' + Garbage(4080));
                    }},
        RefusedCase{"DamagedPages", MakeDamagedStore},
        RefusedCase{"ForeignDatabase", MakeForeignDatabase},
        RefusedCase{"NullKey", StoreWithRow("(NULL, 1, NULL)")},
        RefusedCase{"NoValue", StoreWithRow("('Level', NULL, NULL)")},
        RefusedCase{"IntegerAbove32Bits", StoreWithRow("('TotalScoreEasy', 2147483648, NULL)")},
        RefusedCase{"IntegerBelow32Bits", StoreWithRow("('Streak', -2147483649, NULL)")},
        RefusedCase{"TextWhereANumberBelongs", StoreWithRow("('Level', 'seven', NULL)")},
        RefusedCase{"FractionWhereANumberBelongs", StoreWithRow("('Level', 1.5, NULL)")},
        RefusedCase{"BytesWhereATextBelongs", StoreWithRow("('UserName2', NULL, x'00ff')")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- saves that fail ----

// Another process holding the file's write lock: every save meets a locked database, as it
// would meet a full disk.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access.
    // SQLite locks between connections, so a second one in this same process is enough.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~LockedFile() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(SqliteStore, AFailedSaveKeepsTheValuesReportsOnceAndTheNextSaveWritesThem) {
  SqliteLocalStore store(Path());
  store.SetInt("Coins", 10);
  ASSERT_TRUE(store.Save());
  std::vector<std::string> reports;
  store.OnSaveFailure([&](const std::string& why) { reports.push_back(why); });
  {
    LockedFile lock(Path());
    store.SetInt("Coins", 25);
    EXPECT_FALSE(store.Save());
    store.SetString("UserName", "Ann");
    // The changes pile up in memory over the failed saves. This delete covers "Coins" and
    // "UserName", leaving "Level" as the one value still to be written.
    store.DeleteAll();
    store.SetInt("Level", 3);
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(store.SaveFailing());
    EXPECT_EQ(store.GetInt("Level", 0), 3);
  }
  ASSERT_EQ(reports.size(), 1u) << "one report for a failure that lasts";
  EXPECT_NE(reports[0].find(Path()), std::string::npos) << reports[0];
  // The lock went with the block above. Nothing has been set since, so this save must write what
  // the failed ones kept.
  EXPECT_TRUE(store.Save());
  EXPECT_FALSE(store.SaveFailing());
  {
    SqliteLocalStore reopened(Path());
    // The single entry shows that the pending delete was written as well: the "Coins" = 10 of the
    // first good save is gone.
    EXPECT_EQ(reopened.Entries().size(), 1u);
    EXPECT_EQ(reopened.GetInt("Level", 0), 3);
  }
  // A new failure after a good save is reported again.
  LockedFile lock(Path());
  store.SetInt("Level", 4);
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SqliteStore, AFileThatOpensReadOnlyIsRefusedAtStart) {
  {
    SqliteLocalStore store(Path());
    store.SetInt("Coins", 10);
    store.Save();
  }
  // The owner (root too) may not write an immutable file; without that right, a plain mode.
  int fd = open(Path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first so that the new one is added to those already set. If either call
  // fails, `immutable` is false and the file mode is used instead.
  bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!immutable) {
    // File modes do not stop root from writing, so without the flag the case cannot be set up.
    if (geteuid() == 0) GTEST_SKIP() << "root writes any file and this one cannot be immutable";
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_read);
  }
  try {
    SqliteLocalStore store(Path());
    ADD_FAILURE() << "the store opened a file it cannot save to";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  if (immutable) {
    fd = open(Path().c_str(), O_RDONLY);
    // An immutable file cannot be deleted, even by its owner, so the flag has to come off before
    // the directory can be cleared away.
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
  }
}

}  // namespace
}  // namespace tf
