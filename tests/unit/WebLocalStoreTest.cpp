// The web build's progress record (one JSON file that the page keeps in IndexedDB): what
// survives a save and a reopen, that a file it cannot use is refused and left as it was, and
// that a copy the browser refuses is reported once as a failed save.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "platform/web/WebLocalStore.h"

namespace tf {
namespace {

using test::ReadBytes;
using test::TempDir;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WebStore : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File("progress.json"); }
  TempDir dir;
  int persisted = 0;
};

TEST_F(WebStore, ValuesSurviveASaveAndAReopenAndEachSaveAsksForTheCopy) {
  {
    WebLocalStore store(Path(), [this] { ++persisted; });
    store.SetInt("TotalCoins", -2147483647 - 1);
    store.SetInt("Level", 2147483647);
    store.SetString("UserName", "Zoë \"the\" Player\n");
    ASSERT_TRUE(store.Save());
    store.SetString("Later", "not saved");
  }
  EXPECT_EQ(persisted, 1);
  WebLocalStore again(Path(), {});
  EXPECT_EQ(again.GetInt("TotalCoins", 0), -2147483647 - 1);
  EXPECT_EQ(again.GetInt("Level", 0), 2147483647);
  EXPECT_EQ(again.GetString("UserName", ""), "Zoë \"the\" Player\n");
  EXPECT_FALSE(again.HasKey("Later"));
  again.DeleteAll();
  ASSERT_TRUE(again.Save());
  EXPECT_TRUE(WebLocalStore(Path(), {}).Entries().empty());
}

struct Refused {
  const char* name;
  const char* content;
};

class RefusedRecord : public WebStore, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedRecord, IsRefusedAndLeftAsItWas) {
  WriteBytes(Path(), GetParam().content);
  EXPECT_THROW(WebLocalStore(Path(), {}), StoreError);
  EXPECT_EQ(ReadBytes(Path()), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedRecord,
    ::testing::Values(
        Refused{"cut_short", R"({"format": "tilefall-progress", "version": 1, "entr)"},
        Refused{"not_json", "SQLite format 3"},
        Refused{"foreign_object", R"({"settings": {"volume": 1}})"},
        Refused{"newer_version", R"({"format": "tilefall-progress", "version": 2, "entries": {}})"},
        Refused{"no_entries", R"({"format": "tilefall-progress", "version": 1})"},
        Refused{"integer_too_large",
                R"({"format": "tilefall-progress", "version": 1, "entries": {"a": 2147483648}})"},
        Refused{"fraction",
                R"({"format": "tilefall-progress", "version": 1, "entries": {"a": 1.5}})"},
        Refused{"nested",
                R"({"format": "tilefall-progress", "version": 1, "entries": {"a": []}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebStore, ABrowserThatRefusesTheCopyIsHeardOfOnceAndTheValuesStay) {
  WebLocalStore store(Path(), [] {});
  std::vector<std::string> heard;
  store.OnSaveFailure([&](const std::string& why) { heard.push_back(why); });
  store.SetInt("TotalCoins", 10);
  ASSERT_TRUE(store.Save());
  store.Persisted(false, "QuotaExceededError");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].find("QuotaExceededError"), std::string::npos);
  EXPECT_TRUE(store.SaveFailing());
  // While the browser refuses, saves still reach the page's file but report the failure, once.
  store.SetInt("TotalCoins", 20);
  EXPECT_FALSE(store.Save());
  store.Persisted(false, "QuotaExceededError");
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(store.GetInt("TotalCoins", 0), 20);
  // The browser takes a copy again: the next save is a success.
  store.Persisted(true, "");
  EXPECT_TRUE(store.Save());
  EXPECT_FALSE(store.SaveFailing());
  EXPECT_EQ(WebLocalStore(Path(), {}).GetInt("TotalCoins", 0), 20);
}

}  // namespace
}  // namespace tf
