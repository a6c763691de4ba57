#pragma once
#include <cstdint>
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
  // Writes every change since the last save to storage, all or nothing.
  virtual void Save() = 0;

  const std::map<std::string, StoreValue>& Entries() const { return values_; }
  // Whether the key was written (or deleted) since the last save.
  bool IsUnsaved(const std::string& key) const { return dirty_.count(key) > 0 || clearedAll_; }

 protected:
  std::map<std::string, StoreValue> values_;
  std::map<std::string, bool> dirty_;  // key -> still present
  bool clearedAll_ = false;
};

class MemoryLocalStore final : public LocalStore {
 public:
  void Save() override {
    dirty_.clear();
    clearedAll_ = false;
  }
};

// On SQLite: one table, a save is one transaction (WAL, synchronous).
class SqliteLocalStore final : public LocalStore {
 public:
  explicit SqliteLocalStore(const std::string& path);  // throws StoreError
  ~SqliteLocalStore() override;
  void Save() override;

 private:
  struct Db;
  Db* db_;
};

}  // namespace tf
