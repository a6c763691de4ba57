# One scenario against the embedded service, from an empty data folder.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${SIM} --quiet --cloud embedded --data-dir ${DATA} ${SCRIPT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tilefall-sim ended with ${status}")
endif()
file(REMOVE_RECURSE ${DATA})
