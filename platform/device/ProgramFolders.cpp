/*
 * Finds the assets folder from the place of the running executable, trying each known layout in
 * turn.
 */
#include "platform/device/ProgramFolders.h"

#include <filesystem>
#include <system_error>

namespace tf {

std::optional<std::string> ExecutableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return exe.parent_path().string();
}

std::optional<std::string> FindAssetsFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  const fs::path base(programFolder);
  for (const fs::path& candidate : {base / "assets", base / ".." / "share" / "tilefall"}) {
    // With an error code, a missing candidate is just a "no" and the next one is tried.
    std::error_code error;
    if (fs::is_regular_file(candidate / "scenes" / "build.json", error))
      return fs::weakly_canonical(candidate, error).string();
  }
  return std::nullopt;
}

std::string DefaultAssetsFolder() {
  auto folder = ExecutableFolder();
  if (!folder) return "assets";
  if (auto assets = FindAssetsFolder(*folder)) return *assets;
  // Works on the text alone, so the folder need not exist: /opt/tf/bin gives
  // /opt/tf/share/tilefall.
  return (std::filesystem::path(*folder) / ".." / "share" / "tilefall").lexically_normal().string();
}

}  // namespace tf
