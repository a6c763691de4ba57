/*
 * Holds the part of the store that does not depend on the storage: typed reads and writes on a map
 * in memory, and the record of what changed. Save hands those changes to the subclass's Write and
 * turns its StoreError into false.
 */
#include "platform/store/LocalStore.h"

namespace tf {

int32_t LocalStore::GetInt(const std::string& key, int32_t defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end() || !std::holds_alternative<int32_t>(it->second)) return defaultValue;
  return std::get<int32_t>(it->second);
}

std::string LocalStore::GetString(const std::string& key, const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) return defaultValue;
  return std::get<std::string>(it->second);
}

void LocalStore::SetInt(const std::string& key, int32_t value) {
  values_[key] = value;
  dirty_[key] = true;
}

void LocalStore::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  dirty_[key] = true;
}

void LocalStore::DeleteAll() {
  // Changes still waiting are dropped too; keys set after this become dirty again and outlive the
  // clearing.
  values_.clear();
  dirty_.clear();
  clearedAll_ = true;
}

bool LocalStore::Save() {
  try {
    Write();
  } catch (const StoreError& e) {
    ReportSaveFailure(e.what());
    return false;
  }
  failing_ = false;
  return true;
}

void LocalStore::ReportSaveFailure(const std::string& why) {
  lastError_ = why;
  // Only the first failure in a row reaches the handler.
  if (!failing_ && onSaveFailure_) onSaveFailure_(lastError_);
  failing_ = true;
}

}  // namespace tf
