#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

namespace tf {

using StoreValue = std::variant<int32_t, std::string>;

// A store file that cannot be opened or is damaged. The file is left as it is.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The persistent key-value store of 32-bit integers and texts. Writes are kept in memory until
// Save(); a key has one kind, and a read of the other kind gives the default.
class LocalStore {
 public:
  virtual ~LocalStore() = default;

  int32_t GetInt(const std::string& key, int32_t defaultValue) const;
  std::string GetString(const std::string& key, const std::string& defaultValue) const;
  bool HasKey(const std::string& key) const { return values_.count(key) > 0; }
  void SetInt(const std::string& key, int32_t value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteAll();
  // Writes every change since the last save to storage, all or nothing. A save that fails (a
  // full disk, a file turned read-only) keeps the changes in memory for the next save and
  // returns false; the failure handler hears of it once, until a save succeeds again.
  bool Save();
  using SaveFailureHandler = std::function<void(const std::string& why)>;
  void OnSaveFailure(SaveFailureHandler handler) { onSaveFailure_ = std::move(handler); }
  // Whether the last save failed: the values in memory are newer than the storage's.
  bool SaveFailing() const { return failing_; }
  const std::string& LastSaveError() const { return lastError_; }

  const std::map<std::string, StoreValue>& Entries() const { return values_; }
  // Whether the key was written (or deleted) since the last save.
  bool IsUnsaved(const std::string& key) const { return dirty_.count(key) > 0 || clearedAll_; }

 protected:
  // Writes the changes (dirty_, clearedAll_) and then forgets them; throws StoreError,
  // keeping them, when it cannot.
  virtual void Write() = 0;
  // A save found to have failed later than Write returned (storage that is written
  // asynchronously): the failure handler hears of it as of a failed Save.
  void ReportSaveFailure(const std::string& why);

  std::map<std::string, StoreValue> values_;
  std::map<std::string, bool> dirty_;  // key -> still present
  bool clearedAll_ = false;

 private:
  SaveFailureHandler onSaveFailure_;
  bool failing_ = false;
  std::string lastError_;
};

class MemoryLocalStore final : public LocalStore {
 protected:
  void Write() override {
    dirty_.clear();
    clearedAll_ = false;
  }
};

// On SQLite: one table, a save is one transaction (WAL, synchronous). A file it cannot use
// (damaged, foreign, read-only, with entries that are not keys with an integer or a text) is
// refused with a StoreError and never written to.
class SqliteLocalStore final : public LocalStore {
 public:
  explicit SqliteLocalStore(const std::string& path);  // throws StoreError
  ~SqliteLocalStore() override;

 protected:
  void Write() override;

 private:
  void ReadEntries(const std::string& path);
  struct Db;
  Db* db_;
};

}  // namespace tf
