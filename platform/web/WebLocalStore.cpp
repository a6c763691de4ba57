#include "platform/web/WebLocalStore.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "common/Json.h"

namespace tf {
namespace {

constexpr const char* kFormat = "tilefall-progress";
constexpr int kVersion = 1;

}  // namespace

WebLocalStore::WebLocalStore(std::string path, std::function<void()> persist)
    : path_(std::move(path)), persist_(std::move(persist)) {
  Read();
}

void WebLocalStore::Read() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // no record yet
  std::stringstream text;
  text << in.rdbuf();
  Json j = Json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object())
    throw StoreError(path_ + ": not a progress record (damaged or foreign)");
  if (!j.contains("format") || j["format"] != kFormat || !j.contains("version") ||
      !j["version"].is_number_integer())
    throw StoreError(path_ + ": not a Tilefall progress record");
  if (j["version"].get<int>() > kVersion)
    throw StoreError(path_ + ": written by a newer version of the game");
  if (!j.contains("entries") || !j["entries"].is_object())
    throw StoreError(path_ + ": the record has no entries");
  for (auto& [key, value] : j["entries"].items()) {
    if (value.is_string()) {
      values_[key] = value.get<std::string>();
    } else if (value.is_number_integer() &&
               value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
               value.get<int64_t>() <= std::numeric_limits<int32_t>::max()) {
      values_[key] = static_cast<int32_t>(value.get<int64_t>());
    } else {
      throw StoreError(path_ + ": entry " + key + " is neither a 32-bit integer nor a text");
    }
  }
}

void WebLocalStore::Write() {
  Json entries = Json::object();
  for (const auto& [key, value] : values_) {
    if (std::holds_alternative<int32_t>(value))
      entries[key] = std::get<int32_t>(value);
    else
      entries[key] = std::get<std::string>(value);
  }
  Json record = {{"format", kFormat}, {"version", kVersion}, {"entries", std::move(entries)}};
  const std::string temp = path_ + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << record.dump();
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      throw StoreError("cannot write " + temp);
    }
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    std::remove(temp.c_str());
    throw StoreError("cannot replace " + path_);
  }
  dirty_.clear();
  clearedAll_ = false;
  if (persist_) persist_();
  // The file is written, but the browser's storage still refuses it: the save has not reached
  // it (the values stay in memory and in the page's file system until a copy succeeds).
  if (persistFailing_) throw StoreError(persistError_);
}

void WebLocalStore::Persisted(bool ok, const std::string& why) {
  if (ok) {
    persistFailing_ = false;
    return;
  }
  persistFailing_ = true;
  persistError_ = "the browser did not keep the progress (" + why + ")";
  ReportSaveFailure(persistError_);
}

}  // namespace tf
