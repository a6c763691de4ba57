// SqliteLocalStore, declared in LocalStore.h.
#include <sqlite3.h>

#include <climits>
#include <filesystem>

#include "platform/store/LocalStore.h"

namespace tf {

struct SqliteLocalStore::Db {
  sqlite3* handle = nullptr;
  std::string path;
};

namespace {
// Throws unless the code is one of SQLite's three successes. The text comes from the connection's
// latest error, so call this before using the connection again; without a connection the code
// alone gives the text.
void Check(sqlite3* db, int rc, const std::string& path, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw StoreError(path + ": " + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}
}  // namespace

SqliteLocalStore::SqliteLocalStore(const std::string& path) : db_(new Db{nullptr, path}) {
  // Asked before the open, which may create the file.
  bool existed = std::filesystem::exists(path);
  int rc = sqlite3_open_v2(path.c_str(), &db_->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  try {
    Check(db_->handle, rc, path, "cannot open the store");
    sqlite3* db = db_->handle;
    // SQLite falls back to reading a file it may not write: every save would fail.
    if (sqlite3_db_readonly(db, "main") == 1)
      throw StoreError(path + ": the store can only be opened read-only");
    // Everything is checked before anything is written: a refused file is kept exactly as it
    // is, for recovery.
    bool hasTable = false;
    if (existed) {
      sqlite3_stmt* st = nullptr;
      // A sound file answers with the single row "ok"; otherwise the first row describes the
      // damage. If no row comes at all, the verdict stays empty and the file is refused as well.
      Check(db, sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr), path,
            "the store is damaged");
      rc = sqlite3_step(st);
      const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
      // Copied now, since finalizing the statement frees SQLite's text.
      std::string verdict = text ? reinterpret_cast<const char*>(text) : "";
      sqlite3_finalize(st);
      if (verdict != "ok") throw StoreError(path + ": the store is damaged (" + verdict + ")");
      st = nullptr;
      rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name='entries'", -1,
                              &st, nullptr);
      Check(db, rc, path, "the store is damaged");
      sqlite3_step(st);
      hasTable = sqlite3_column_int(st, 0) == 1;
      sqlite3_finalize(st);
      // A file of zero bytes holds nothing to lose and is set up like a new one; one with content
      // but no entries table belongs to something else.
      bool empty = std::filesystem::file_size(path) == 0;
      if (!hasTable && !empty)
        throw StoreError(path + ": not a store of this game (no entries table)");
    }
    if (hasTable) ReadEntries(path);
    // Switching to WAL can already change the file, so it waits until the entries have been read
    // and accepted.
    Check(db,
          sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                       nullptr),
          path, "cannot set up the store");
    Check(db,
          sqlite3_exec(db,
                       "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, "
                       "int_value INTEGER, text_value TEXT)",
                       nullptr, nullptr, nullptr),
          path, "cannot set up the store");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection and db_ are
    // released here.
    sqlite3_close(db_->handle);
    delete db_;
    throw;
  }
}

// Each row is a key with a 32-bit integer or a text. Anything else is not a value this game
// wrote, and loading it as a default would overwrite the player's progress at the next save.
void SqliteLocalStore::ReadEntries(const std::string& path) {
  sqlite3* db = db_->handle;
  sqlite3_stmt* st = nullptr;
  Check(db,
        sqlite3_prepare_v2(db, "SELECT key, int_value, text_value FROM entries", -1, &st, nullptr),
        path, "cannot read the store");
  int rc = SQLITE_OK;
  try {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (sqlite3_column_type(st, 0) != SQLITE_TEXT)
        throw StoreError(path + ": an entry of the store has no key");
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      const int intType = sqlite3_column_type(st, 1), textType = sqlite3_column_type(st, 2);
      // The integer column decides first: the text column is looked at only when this one is NULL.
      if (intType == SQLITE_INTEGER) {
        auto v = sqlite3_column_int64(st, 1);
        // Read as 64 bits so that 2147483648 is refused rather than wrapped to a negative number.
        if (v < INT32_MIN || v > INT32_MAX)
          throw StoreError(path + ": the entry \"" + key + "\" holds " + std::to_string(v) +
                           ", outside the 32-bit integers");
        values_[key] = static_cast<int32_t>(v);
      } else if (intType != SQLITE_NULL) {
        throw StoreError(path + ": the entry \"" + key + "\" holds something else than a number");
      } else if (textType == SQLITE_TEXT) {
        values_[key] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
      } else {
        throw StoreError(path + ": the entry \"" + key + "\" has no value");
      }
    }
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  sqlite3_finalize(st);
  // The loop ends on any code but a row; only SQLITE_DONE means that all entries were read.
  Check(db, rc, path, "cannot read the store");
}

SqliteLocalStore::~SqliteLocalStore() {
  // The program saved at exit and reported any failure; this is a last try, and whatever the
  // handler reaches may be gone by now.
  OnSaveFailure({});
  // Called here because in the base class's destructor Write would no longer reach this class.
  // Save catches the StoreError, which must not leave a destructor.
  Save();
  sqlite3_close(db_->handle);
  delete db_;
}

void SqliteLocalStore::Write() {
  if (dirty_.empty() && !clearedAll_) return;
  sqlite3* db = db_->handle;
  const std::string& where = db_->path;
  // Takes the write lock at once, so a locked database fails here, before any change. It stands
  // outside the try because there is no transaction to roll back yet.
  Check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), where, "cannot save");
  try {
    // The deletion goes first, so that keys set after DeleteAll are put into the emptied table and
    // stay.
    if (clearedAll_)
      Check(db, sqlite3_exec(db, "DELETE FROM entries", nullptr, nullptr, nullptr), where,
            "cannot save");
    sqlite3_stmt* put = nullptr;
    Check(db,
          sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO entries (key, int_value, text_value) "
                             "VALUES (?1, ?2, ?3)",
                             -1, &put, nullptr),
          where, "cannot save");
    for (auto& [key, present] : dirty_) {
      auto it = values_.find(key);
      if (!present || it == values_.end()) continue;
      // A statement that has been stepped must be reset before new values can be bound.
      sqlite3_reset(put);
      sqlite3_bind_text(put, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (auto* i = std::get_if<int32_t>(&it->second)) {
        sqlite3_bind_int(put, 2, *i);
        // Reset keeps the old bindings, so the unused column is set to NULL each time. Otherwise
        // an integer saved after a text would carry that text along, and a text after an integer
        // would be read back as the integer.
        sqlite3_bind_null(put, 3);
      } else {
        sqlite3_bind_null(put, 2);
        const auto& s = std::get<std::string>(it->second);
        sqlite3_bind_text(put, 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      int rc = sqlite3_step(put);
      if (rc != SQLITE_DONE) {
        // Check throws past the finalize below the loop, so the statement is released first.
        sqlite3_finalize(put);
        Check(db, rc, where, "cannot save");
      }
    }
    sqlite3_finalize(put);
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), where, "cannot save");
  } catch (...) {
    // Undoes the deletion and every row put so far, leaving the storage as it was at the last
    // save.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Reached only after the commit. After a failure both records still stand, and the next Save
  // tries the same changes again.
  dirty_.clear();
  clearedAll_ = false;
}

}  // namespace tf
