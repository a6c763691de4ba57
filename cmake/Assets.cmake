# Copies assets/ into the build tree and makes the song scenes and their music from the charts.
set(TILEFALL_ASSETS_OUT ${CMAKE_BINARY_DIR}/assets)
file(GLOB_RECURSE TILEFALL_STATIC_ASSETS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/assets
  ${CMAKE_SOURCE_DIR}/assets/*)
set(TILEFALL_ASSET_OUTPUTS)
foreach(asset IN LISTS TILEFALL_STATIC_ASSETS)
  if(asset MATCHES "^charts/")
    continue()
  endif()
  add_custom_command(OUTPUT ${TILEFALL_ASSETS_OUT}/${asset}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/${asset} ${TILEFALL_ASSETS_OUT}/${asset}
    DEPENDS ${CMAKE_SOURCE_DIR}/assets/${asset} VERBATIM)
  list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_ASSETS_OUT}/${asset})
endforeach()

file(GLOB TILEFALL_CHARTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/charts/song*.json)
foreach(chart IN LISTS TILEFALL_CHARTS)
  get_filename_component(song ${chart} NAME_WE)           # song1
  string(REGEX REPLACE "^song" "" number ${song})         # 1
  set(scene_out ${TILEFALL_ASSETS_OUT}/scenes/Song${number}.json)
  set(music_out ${TILEFALL_ASSETS_OUT}/songs/${song}.wav)
  add_custom_command(OUTPUT ${scene_out} ${music_out}
    COMMAND tilefall-chart --chart ${chart}
            --template ${CMAKE_SOURCE_DIR}/assets/templates/SongScene.json
            --index ${number} --scene ${scene_out} --music ${music_out} --music-path songs/${song}.wav
    DEPENDS tilefall-chart ${chart} ${CMAKE_SOURCE_DIR}/assets/templates/SongScene.json
    COMMENT "Making song ${number} from its chart" VERBATIM)
  list(APPEND TILEFALL_ASSET_OUTPUTS ${scene_out} ${music_out})
endforeach()

set(TILEFALL_SOUNDS_STAMP ${TILEFALL_ASSETS_OUT}/sounds/.made)
add_custom_command(OUTPUT ${TILEFALL_SOUNDS_STAMP}
  COMMAND tilefall-chart --sounds ${TILEFALL_ASSETS_OUT}/sounds
  COMMAND ${CMAKE_COMMAND} -E touch ${TILEFALL_SOUNDS_STAMP}
  DEPENDS tilefall-chart COMMENT "Making the sound effects" VERBATIM)
list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_SOUNDS_STAMP})

add_custom_target(assets ALL DEPENDS ${TILEFALL_ASSET_OUTPUTS})
add_compile_definitions(TILEFALL_ASSETS_DIR="${TILEFALL_ASSETS_OUT}")
