#pragma once

// The advertising service's game identifier, a 7-digit numeric text set per build.
#ifndef TILEFALL_AD_GAME_ID
#define TILEFALL_AD_GAME_ID "5230917"
#endif

namespace tf {
inline constexpr const char* AdGameId = TILEFALL_AD_GAME_ID;
}  // namespace tf
