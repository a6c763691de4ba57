# The game for browsers: the same engine, components, runner and scenes compiled to WebAssembly
# with Emscripten, on SDL2, SDL2_ttf, SDL2_image and Box2D built from Debian's sources
# (scripts/web-deps.sh) instead of the window's OpenAL, SQLite and libcurl. The site that serves
# it is assembled by scripts/web-site.py (target `site`).
set(TILEFALL_WEB_DEPS "${CMAKE_SOURCE_DIR}/build-web/deps/prefix" CACHE PATH
  "The libraries built for WebAssembly by scripts/web-deps.sh")
set(TILEFALL_NATIVE_ASSETS "${CMAKE_SOURCE_DIR}/build/assets" CACHE PATH
  "The assets the native build made (scenes, songs, sounds), which the site serves")
set(TILEFALL_SITE_DIR "${CMAKE_SOURCE_DIR}/build-web/site" CACHE PATH "Where the site is assembled")
if(NOT EXISTS "${TILEFALL_WEB_DEPS}/include/SDL2/SDL.h")
  message(FATAL_ERROR "No WebAssembly libraries in ${TILEFALL_WEB_DEPS}: run scripts/web-deps.sh "
                      "(or scripts/web.sh, which does everything)")
endif()

# nlohmann's JSON is header-only: a copy beside the build, since the host's /usr/include as a
# whole must not reach the WebAssembly compiler.
find_path(TILEFALL_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
  REQUIRED)
file(COPY "${TILEFALL_NLOHMANN_DIR}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/host-headers")

# -sUSE_SDL=0: Emscripten's own SDL 1 headers and JavaScript must not come in beside SDL2.
set(TILEFALL_WEB_COMPILE -fexceptions -sUSE_SDL=0)
add_compile_options(${TILEFALL_WEB_COMPILE} -Wno-deprecated-experimental-coroutine)
add_compile_definitions(TILEFALL_NO_SYMMETRIC_TRANSFER)
include_directories(SYSTEM "${CMAKE_SOURCE_DIR}/cmake/web/compat" "${CMAKE_BINARY_DIR}/host-headers"
  "${TILEFALL_WEB_DEPS}/include" "${TILEFALL_WEB_DEPS}/include/SDL2")

function(tf_web_library name)
  find_library(TF_WEB_${name} NAMES ${ARGN} PATHS "${TILEFALL_WEB_DEPS}/lib" NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(web::${name} STATIC IMPORTED)
  set_target_properties(web::${name} PROPERTIES IMPORTED_LOCATION "${TF_WEB_${name}}")
endfunction()
tf_web_library(SDL2 SDL2 SDL2-static)
tf_web_library(SDL2_ttf SDL2_ttf SDL2_ttf-static)
tf_web_library(SDL2_image SDL2_image SDL2_image-static)
tf_web_library(freetype freetype)
tf_web_library(box2d box2d)

add_library(tf_common INTERFACE)
target_include_directories(tf_common INTERFACE ${CMAKE_SOURCE_DIR})

# No SQLite (the record is WebLocalStore's) and no libsndfile (clip lengths come from the site's
# index) in the page.
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX "/platform/store/SqliteLocalStore\\.cpp$")
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX "/platform/audio/ClipLength\\.cpp$")
file(GLOB WEB_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/web/*.cpp)
add_library(tf_platform STATIC ${PLATFORM_SOURCES} ${WEB_PLATFORM_SOURCES})
target_link_libraries(tf_platform PUBLIC tf_common web::box2d)

add_library(tf_scripts STATIC ${SCRIPT_SOURCES})
target_link_libraries(tf_scripts PUBLIC tf_platform)
add_library(tf_sim STATIC ${SIM_SOURCES})
target_link_libraries(tf_sim PUBLIC tf_scripts)

# The window's drawing and event pump, the offline services and the cloud clients (on fetch).
file(GLOB WEB_WINDOW_SOURCES CONFIGURE_DEPENDS platform/sdl/*.cpp platform/offline/*.cpp)
file(GLOB WEB_CLOUD_SOURCES CONFIGURE_DEPENDS platform/cloud/*.cpp)
list(FILTER WEB_CLOUD_SOURCES EXCLUDE REGEX "/platform/cloud/HttpClient\\.cpp$")
add_executable(tilefall-web app/WebMain.cpp app/ClockProbe.cpp ${WEB_WINDOW_SOURCES}
  ${WEB_CLOUD_SOURCES})
set_target_properties(tilefall-web PROPERTIES OUTPUT_NAME tilefall SUFFIX .js)
target_compile_definitions(tilefall-web PRIVATE TILEFALL_HAS_CLOUD)
target_link_libraries(tilefall-web PRIVATE tf_sim web::SDL2_ttf web::SDL2_image web::freetype
  web::SDL2)
set(TILEFALL_WEB_JS "${CMAKE_SOURCE_DIR}/web/js/audio.js" "${CMAKE_SOURCE_DIR}/web/js/storage.js")
target_link_options(tilefall-web PRIVATE
  -fexceptions
  -sUSE_SDL=0
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sMAX_WEBGL_VERSION=2
  -sFETCH=1
  -lidbfs.js
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS','addRunDependency','removeRunDependency','stringToUTF8','UTF8ToString']"
  "-sEXPORTED_FUNCTIONS=['_main','_TilefallDump','_TilefallCheck','_TilefallFind','_TilefallPersisted','_TilefallSuspend','_TilefallResize','_TilefallTextEdited','_TilefallFieldAt']"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/js/audio.js"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/js/storage.js")
set_property(TARGET tilefall-web APPEND PROPERTY LINK_DEPENDS ${TILEFALL_WEB_JS})

# The site: the program, its data package (scenes, fonts, pictures), the sounds as files of
# their own, the page, the service worker, the manifest and the icons, with hashed names and
# compressed copies.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_path(TILEFALL_FONT_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_custom_target(site ALL
  COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/scripts/web-site.py"
    --program "$<TARGET_FILE_DIR:tilefall-web>/tilefall" --assets "${TILEFALL_NATIVE_ASSETS}"
    --fonts "${TILEFALL_FONT_DIR}" --web "${CMAKE_SOURCE_DIR}/web"
    --icons "${CMAKE_SOURCE_DIR}/packaging/icons" --out "${TILEFALL_SITE_DIR}"
  DEPENDS tilefall-web
  COMMENT "Assembling the site in ${TILEFALL_SITE_DIR}"
  VERBATIM)
