cmake_minimum_required(VERSION 3.25)
# Runs the game once for a test (cmake -P):
#   TILEFALL, CHECK      the game and tilefall-png-check
#   XVFB_RUN             WithXvfb.sh, or empty for runs that must not need a display
#   WORK                 a fresh folder for this run (its data folder is WORK/data)
#   ARGS                 the game's arguments separated by "|"; {WORK} stands for WORK
#   EXPECT               the exit status (default 0)
#   EXPECT_ERROR         a regular expression the standard error must match
#   SCREENSHOT, SIZE     a PNG in WORK to check, and its size WxH
#   CHECKS               more checks of tilefall-png-check, separated by "|"
#   DAMAGED_STORE        ON: WORK/data/store.db starts as a file that is no database, and must
#                        be left exactly as it was
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
if(NOT DEFINED EXPECT)
  set(EXPECT 0)
endif()

set(store ${WORK}/data/store.db)
if(DAMAGED_STORE)
  file(WRITE ${store} "These are notes, not saved progress.\n")
  file(SHA256 ${store} before)
endif()

string(REPLACE "{WORK}" "${WORK}" args "${ARGS}")
string(REPLACE "|" ";" args "${args}")
set(command ${TILEFALL} ${args})
if(XVFB_RUN)
  set(command sh ${XVFB_RUN} ${command})
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}${err}")
if(NOT status STREQUAL "${EXPECT}")
  message(FATAL_ERROR "tilefall ended with ${status}, expected ${EXPECT}")
endif()
if(DEFINED EXPECT_ERROR AND NOT err MATCHES "${EXPECT_ERROR}")
  message(FATAL_ERROR "the error output does not match: ${EXPECT_ERROR}")
endif()

if(DAMAGED_STORE)
  file(SHA256 ${store} after)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the damaged store ${store} was changed")
  endif()
  file(GLOB extra ${WORK}/data/store.db-*)
  if(extra)
    message(FATAL_ERROR "files were made beside the damaged store: ${extra}")
  endif()
endif()

if(SCREENSHOT)
  string(REPLACE "x" ";" size "${SIZE}")
  list(GET size 0 width)
  list(GET size 1 height)
  string(REPLACE "|" ";" checks "${CHECKS}")
  execute_process(COMMAND ${CHECK} ${WORK}/${SCREENSHOT} ${width} ${height} ${checks}
    RESULT_VARIABLE checked)
  if(NOT checked EQUAL 0)
    message(FATAL_ERROR "the screenshot ${WORK}/${SCREENSHOT} failed its check")
  endif()
endif()
