#pragma once
#include <optional>
#include <string>

namespace tf {

// The folder of the running program's executable (from /proc/self/exe), if it can be read.
std::optional<std::string> ExecutableFolder();

// The game's assets for a program in `programFolder`: beside it in the build tree
// (`assets/`), or in the installed tree (`../share/tilefall`). The first that holds the scene
// list wins, so that a build folder and an installed copy both run without options; empty
// when neither does.
std::optional<std::string> FindAssetsFolder(const std::string& programFolder);

// FindAssetsFolder for the running program; when nothing is found, the installed location, so
// that the error of the first load names where the assets were expected.
std::string DefaultAssetsFolder();

}  // namespace tf
