# Fails when a layer includes one above it (cmake -DSOURCE=dir -P CheckLayers.cmake):
#   common/   the shared JSON type: includes nothing of ours but itself
#   platform/ the engine: neither the game, the runner, the service nor the programs
#   Scripts/  the game components: not the runner, the service nor the programs
#   cloud/    the service: nothing of the engine, the game or the runner
set(rules
  "common|platform/|Scripts/|sim/|cloud/|app/|tools/"
  "platform|Scripts/|sim/|cloud/|app/|tools/"
  "Scripts|sim/|cloud/|app/|tools/"
  "cloud|platform/|Scripts/|sim/|app/|tools/")
set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts layer)
  file(GLOB_RECURSE files ${SOURCE}/${layer}/*.h ${SOURCE}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      foreach(banned IN LISTS parts)
        if(line MATCHES "\"${banned}")
          file(RELATIVE_PATH rel ${SOURCE} ${file})
          string(STRIP "${line}" line)
          string(APPEND found "  ${rel}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that cross the layers upwards:\n${found}")
endif()
message("the layers include only downwards")
