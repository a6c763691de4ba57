#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "cloud/storage/Storage.h"

namespace tf::cloud::test {
namespace {

// The default SQLite file system with every file's sync counted: the files are the real ones,
// only their method table is a copy whose xSync counts before it syncs.
class CountingVfs {
 public:
  CountingVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "tf-counting";
    vfs_.pAppData = this;
    vfs_.xOpen = &Open;
    instance_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CountingVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    instance_ = nullptr;
  }
  int Syncs() const { return syncs_.load(); }

 private:
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
    auto* self = static_cast<CountingVfs*>(vfs->pAppData);
    int rc = self->real_->xOpen(self->real_, name, file, flags, out);
    if (rc == SQLITE_OK && file->pMethods) {
      std::lock_guard lock(self->mu_);
      auto& copy = self->tables_[file->pMethods];
      if (!copy.original) {
        copy.original = file->pMethods;
        copy.table = *file->pMethods;
        copy.table.xSync = &Sync;
      }
      file->pMethods = &copy.table;
    }
    return rc;
  }
  static int Sync(sqlite3_file* file, int flags) {
    auto* self = instance_;
    ++self->syncs_;
    const sqlite3_io_methods* original = nullptr;
    {
      std::lock_guard lock(self->mu_);
      for (auto& [key, copy] : self->tables_)
        if (&copy.table == file->pMethods) original = copy.original;
    }
    return original->xSync(file, flags);
  }

  struct Table {
    const sqlite3_io_methods* original = nullptr;
    sqlite3_io_methods table{};
  };
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::mutex mu_;
  std::map<const sqlite3_io_methods*, Table> tables_;
  std::atomic<int> syncs_{0};
  static inline CountingVfs* instance_ = nullptr;
};

// An acknowledged write survives a crash of the machine: its commit reached the disk before
// the call returned, not at some later checkpoint.
TEST(DurabilityTest, EveryTreeWriteAndAccountChangeIsSyncedBeforeItReturns) {
  auto dir =
      std::filesystem::temp_directory_path() / ("tf-durability-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    CountingVfs vfs;
    auto storage = OpenSqliteStorage((dir / "cloud.db").string());
    for (int i = 0; i < 5; ++i) {
      int before = vfs.Syncs();
      storage->ApplyWrite({{{"Users/p/Level", i}}});
      EXPECT_GE(vfs.Syncs(), before + 1) << "write " << i;
    }
    int before = vfs.Syncs();
    storage->RecordFailure("address:1.2.3.4", 100);
    EXPECT_GE(vfs.Syncs(), before + 1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tf::cloud::test
