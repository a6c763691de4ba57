// The store file as the game finds it on the disk: any bytes are either a store (with 32-bit
// integers and texts only) or one StoreError, and a refused file is left as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/store/LocalStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("tf-store-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto path = dir / "store.db";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(path.string() + suffix);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary) << bytes;
  try {
    tf::SqliteLocalStore store(path.string());
    for (auto& [key, value] : store.Entries()) (void)key, (void)value;
  } catch (const tf::StoreError&) {
    std::ifstream in(path, std::ios::binary);
    std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (after != bytes) __builtin_trap();
  }
  return 0;
}
