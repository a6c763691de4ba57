# Install rules (GNUInstallDirs) and the Debian packages (CPack): the game with its assets,
# menu entry, icon, AppStream metainfo and man pages; the cloud service with its man page.
include(GNUInstallDirs)
set(TILEFALL_APP_ID io.tilefall.Tilefall)

if(TILEFALL_WINDOW)
  install(TARGETS tilefall tilefall-sim tilefall-chart RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT game)
  # The game finds its assets at ../share/tilefall from its own folder.
  install(DIRECTORY ${TILEFALL_ASSETS_OUT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tilefall
    COMPONENT game)
  install(FILES packaging/${TILEFALL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
  configure_file(packaging/${TILEFALL_APP_ID}.metainfo.xml
    ${CMAKE_BINARY_DIR}/packaging/${TILEFALL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${TILEFALL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
  file(GLOB TILEFALL_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/icons/tilefall-*.png)
  foreach(icon IN LISTS TILEFALL_ICONS)
    string(REGEX REPLACE ".*tilefall-([0-9]+)\\.png$" "\\1" size ${icon})
    install(FILES ${icon} RENAME ${TILEFALL_APP_ID}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT game)
  endforeach()
endif()
if(TILEFALL_CLOUD)
  install(TARGETS tilefall-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cloud)
  # The system's own places, whatever the prefix: the unit and its configuration file (a
  # conffile of the package, so that an upgrade keeps the operator's changes).
  install(FILES packaging/tilefall-cloud.service DESTINATION /lib/systemd/system COMPONENT cloud)
  install(FILES packaging/tilefall-cloud.conf DESTINATION /etc/tilefall-cloud COMPONENT cloud)
  # The game's web build (a built site folder, e.g. build-web/site), which the packaged
  # configuration's web-root serves.
  if(TILEFALL_WEB_SITE)
    install(DIRECTORY ${TILEFALL_WEB_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tilefall-cloud/web
      COMPONENT cloud)
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/cloud/conffiles "/etc/tilefall-cloud/tilefall-cloud.conf\n")
  set(CPACK_DEBIAN_CLOUD_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/cloud/conffiles)
endif()

# Man pages from the programs' own --help and --version, so they never drift from the options.
find_program(HELP2MAN help2man)
set(TILEFALL_MAN_PAGES)
function(tilefall_man_page target section component summary)
  if(NOT TARGET ${target} OR NOT HELP2MAN)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.${section})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section ${section} --name "${summary}"
            --output ${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TILEFALL_MAN_PAGES ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
if(TILEFALL_WINDOW)
  tilefall_man_page(tilefall 6 game "a rhythm game of falling tiles")
endif()
if(TILEFALL_CLOUD)
  tilefall_man_page(tilefall-cloud 8 cloud "accounts, progress and advertisements for Tilefall")
endif()
get_property(pages GLOBAL PROPERTY TILEFALL_MAN_PAGES)
if(pages)
  add_custom_target(man-pages ALL DEPENDS ${pages})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilefall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tilefall developers")
set(CPACK_PACKAGE_CONTACT "The Tilefall developers <team@tilefall.io>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(TILEFALL_WINDOW)
  list(APPEND CPACK_COMPONENTS_ALL game)
endif()
if(TILEFALL_CLOUD)
  list(APPEND CPACK_COMPONENTS_ALL cloud)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME tilefall)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The font is read at run time; the shared libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_COMPONENT_GAME_DESCRIPTION
  "Rhythm game of falling tiles\n Tap, hold and swipe the tiles in time with well-known public-domain\n pieces; progress kept offline or in the cloud.")
set(CPACK_DEBIAN_CLOUD_PACKAGE_NAME tilefall-cloud)
set(CPACK_DEBIAN_CLOUD_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLOUD_DESCRIPTION
  "Cloud service of the Tilefall game\n Accounts, the progress tree database and house advertisements over\n HTTP, on SQLite or PostgreSQL.")
include(CPack)
