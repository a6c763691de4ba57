#pragma once
#include <functional>
#include <string>

#include "platform/store/LocalStore.h"

namespace tf {

// The progress record in the browser: one JSON file in the page's file system, whose folder the
// page keeps in IndexedDB (web/js/storage.js). A save writes the file (a new file renamed over
// the old) and asks the page to copy it to IndexedDB; that copy finishes later, and a copy that
// fails (storage full or blocked) is reported through the failure handler as a failed save,
// once a spell, while the values stay in memory. A file that is damaged or not a progress
// record is refused with a StoreError and never written to.
class WebLocalStore final : public LocalStore {
 public:
  // `persist` asks for the copy to IndexedDB after each written save.
  WebLocalStore(std::string path, std::function<void()> persist);  // throws StoreError
  // The page's answer to the last copy.
  void Persisted(bool ok, const std::string& why);

 protected:
  void Write() override;

 private:
  void Read();
  std::string path_;
  std::function<void()> persist_;
  bool persistFailing_ = false;
  std::string persistError_;
};

}  // namespace tf
