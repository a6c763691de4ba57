# Makes one song twice in separate folders and compares what comes out: the scene and the
# catalogue line byte for byte, the music and the preview sample for sample.
# cmake -DTOOL=tilefall-song -DSAME_AUDIO=tilefall-same-audio -DSOURCE=song.abc -DINDEX=n
#       -DTEMPLATE=t.json -DSOUNDFONT=sf -DABC2MIDI=abc2midi -DOUT=dir -P Deterministic.cmake
foreach(run a b)
  file(REMOVE_RECURSE ${OUT}/${run})
  file(MAKE_DIRECTORY ${OUT}/${run})
  execute_process(COMMAND ${TOOL} --source ${SOURCE} --index ${INDEX} --template ${TEMPLATE}
      --work ${OUT}/${run} --scene ${OUT}/${run}/scene.json --music ${OUT}/${run}/music.ogg
      --music-path songs/music.ogg --preview ${OUT}/${run}/preview.ogg
      --preview-path songs/preview.ogg --info ${OUT}/${run}/info.json
      --soundfont ${SOUNDFONT} --abc2midi ${ABC2MIDI}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tilefall-song failed on ${SOURCE}")
  endif()
endforeach()
foreach(file scene.json info.json)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/a/${file} ${OUT}/b/${file}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${file} differs between two runs on the same source")
  endif()
endforeach()
foreach(file music.ogg preview.ogg)
  execute_process(COMMAND ${SAME_AUDIO} ${OUT}/a/${file} ${OUT}/b/${file} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${file} sounds different between two runs on the same source")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
