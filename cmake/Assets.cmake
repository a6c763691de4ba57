# Copies assets/ into the build tree and makes the song scenes, their music and previews from the
# ABC sources that assets/songs/catalogue.json lists.
set(TILEFALL_ASSETS_OUT ${CMAKE_BINARY_DIR}/assets)
file(GLOB_RECURSE TILEFALL_STATIC_ASSETS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/assets
  ${CMAKE_SOURCE_DIR}/assets/*)
set(TILEFALL_ASSET_OUTPUTS)
foreach(asset IN LISTS TILEFALL_STATIC_ASSETS)
  # Sources of built assets, and the build index that the catalogue step writes.
  if(asset MATCHES "^songs/" OR asset STREQUAL "scenes/build.json")
    continue()
  endif()
  add_custom_command(OUTPUT ${TILEFALL_ASSETS_OUT}/${asset}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/${asset} ${TILEFALL_ASSETS_OUT}/${asset}
    DEPENDS ${CMAKE_SOURCE_DIR}/assets/${asset} VERBATIM)
  list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_ASSETS_OUT}/${asset})
endforeach()

find_program(TILEFALL_ABC2MIDI abc2midi DOC "abc2midi (package abcmidi)")
find_file(TILEFALL_SOUNDFONT MuseScore_General_Lite.sf3 PATHS /usr/share/sounds/sf3
  DOC "General MIDI SoundFont (package musescore-general-soundfont-small)")
if(NOT TILEFALL_ABC2MIDI OR NOT TILEFALL_SOUNDFONT)
  message(FATAL_ERROR "abc2midi or MuseScore_General_Lite.sf3 missing: run scripts/setup.sh")
endif()

# The catalogue: {"songs": [{"index": 1, "source": "ode-to-joy.abc", "listEntry": 0}, ...]}.
set(TILEFALL_CATALOGUE ${CMAKE_SOURCE_DIR}/assets/songs/catalogue.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TILEFALL_CATALOGUE})
file(READ ${TILEFALL_CATALOGUE} catalogue_text)
string(JSON song_count ERROR_VARIABLE catalogue_error LENGTH "${catalogue_text}" songs)
if(catalogue_error)
  message(FATAL_ERROR "${TILEFALL_CATALOGUE}: needs a list \"songs\": ${catalogue_error}")
endif()
set(TILEFALL_SONG_INDICES)
set(song_infos)
set(template ${CMAKE_SOURCE_DIR}/assets/templates/SongScene.json)
set(TILEFALL_SONG_WORK ${CMAKE_BINARY_DIR}/songs)
if(song_count GREATER 0)
  math(EXPR last_song "${song_count} - 1")
  foreach(i RANGE ${last_song})
    string(JSON index ERROR_VARIABLE e1 GET "${catalogue_text}" songs ${i} index)
    string(JSON source ERROR_VARIABLE e2 GET "${catalogue_text}" songs ${i} source)
    string(JSON list_entry ERROR_VARIABLE e3 GET "${catalogue_text}" songs ${i} listEntry)
    if(e1 OR e2 OR NOT index MATCHES "^[1-9][0-9]*$" OR NOT source MATCHES "^[a-z0-9-]+\\.abc$")
      message(FATAL_ERROR "${TILEFALL_CATALOGUE}: song ${i} needs a whole \"index\" from 1 and a "
        "\"source\" file name like ode-to-joy.abc")
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/assets/songs/${source})
      message(FATAL_ERROR "${TILEFALL_CATALOGUE}: song ${index}: assets/songs/${source} does not exist")
    endif()
    if(index IN_LIST TILEFALL_SONG_INDICES)
      message(FATAL_ERROR "${TILEFALL_CATALOGUE}: index ${index} is listed twice")
    endif()
    set(list_option)
    if(NOT e3)
      if(NOT list_entry MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${TILEFALL_CATALOGUE}: song ${index}: \"listEntry\" must be a whole number")
      endif()
      set(list_option --list-entry ${list_entry})
    endif()
    list(APPEND TILEFALL_SONG_INDICES ${index})
    set(scene_out ${TILEFALL_ASSETS_OUT}/scenes/Song${index}.json)
    set(music_out ${TILEFALL_ASSETS_OUT}/songs/song${index}.ogg)
    set(preview_out ${TILEFALL_ASSETS_OUT}/songs/preview${index}.ogg)
    set(info_out ${TILEFALL_SONG_WORK}/song${index}.info.json)
    add_custom_command(OUTPUT ${scene_out} ${music_out} ${preview_out} ${info_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TILEFALL_ASSETS_OUT}/scenes ${TILEFALL_ASSETS_OUT}/songs
      COMMAND tilefall-song --source ${CMAKE_SOURCE_DIR}/assets/songs/${source} --index ${index}
              ${list_option} --template ${template} --work ${TILEFALL_SONG_WORK}
              --scene ${scene_out} --music ${music_out} --music-path songs/song${index}.ogg
              --preview ${preview_out} --preview-path songs/preview${index}.ogg --info ${info_out}
              --soundfont ${TILEFALL_SOUNDFONT} --abc2midi ${TILEFALL_ABC2MIDI}
      DEPENDS tilefall-song ${CMAKE_SOURCE_DIR}/assets/songs/${source} ${template}
      COMMENT "Making song ${index} from ${source}" VERBATIM)
    list(APPEND TILEFALL_ASSET_OUTPUTS ${scene_out} ${music_out} ${preview_out})
    list(APPEND song_infos ${info_out})
  endforeach()
endif()

set(song_args)
foreach(info IN LISTS song_infos)
  list(APPEND song_args --song ${info})
endforeach()
add_custom_command(OUTPUT ${TILEFALL_ASSETS_OUT}/songs/catalogue.json ${TILEFALL_ASSETS_OUT}/scenes/build.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TILEFALL_ASSETS_OUT}/scenes ${TILEFALL_ASSETS_OUT}/songs
  COMMAND tilefall-song --catalogue ${TILEFALL_ASSETS_OUT}/songs/catalogue.json
          --build-index ${TILEFALL_ASSETS_OUT}/scenes/build.json ${song_args}
  DEPENDS tilefall-song ${song_infos}
  COMMENT "Making the song catalogue" VERBATIM)
list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_ASSETS_OUT}/songs/catalogue.json
  ${TILEFALL_ASSETS_OUT}/scenes/build.json)

# The home scene's song list, one row per song of the catalogue (title, composer, difficulty,
# length; the list entries and their thresholds), so that a new song needs no hand edits.
set(TILEFALL_SONG_LIST ${TILEFALL_ASSETS_OUT}/scenes/home/SongList.json)
add_custom_command(OUTPUT ${TILEFALL_SONG_LIST}
  COMMAND tilefall-chart --song-list ${TILEFALL_ASSETS_OUT}/songs/catalogue.json
          --template ${CMAKE_SOURCE_DIR}/assets/templates/SongList.json --scene ${TILEFALL_SONG_LIST}
  DEPENDS tilefall-chart ${TILEFALL_ASSETS_OUT}/songs/catalogue.json
          ${CMAKE_SOURCE_DIR}/assets/templates/SongList.json
  COMMENT "Making the home scene's song list from the catalogue" VERBATIM)
list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_SONG_LIST})

set(TILEFALL_SOUNDS_STAMP ${TILEFALL_ASSETS_OUT}/sounds/.made)
add_custom_command(OUTPUT ${TILEFALL_SOUNDS_STAMP}
  COMMAND tilefall-chart --sounds ${TILEFALL_ASSETS_OUT}/sounds
  COMMAND ${CMAKE_COMMAND} -E touch ${TILEFALL_SOUNDS_STAMP}
  DEPENDS tilefall-chart COMMENT "Making the sound effects" VERBATIM)
list(APPEND TILEFALL_ASSET_OUTPUTS ${TILEFALL_SOUNDS_STAMP})

add_custom_target(assets ALL DEPENDS ${TILEFALL_ASSET_OUTPUTS})
add_compile_definitions(TILEFALL_ASSETS_DIR="${TILEFALL_ASSETS_OUT}")
