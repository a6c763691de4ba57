# The perfect player plays one song of the catalogue in tilefall-sim to its results: every tile
# "Perfect!", the score the song tool counted for a perfect play, at least 5 stars, no finger beyond the
# difficulty's, and nothing of the demo kept in the progress record.
# cmake -DSIM=tilefall-sim -DINFO=songN.info.json -DINDEX=N -DOUT=dir -P Autoplay.cmake
file(READ ${INFO} info)
string(JSON tiles GET "${info}" tiles)
string(JSON points GET "${info}" points)
string(JSON duration GET "${info}" duration)
string(JSON difficulty GET "${info}" difficulty)
# The final tap comes with the music's end at the latest; the results 2 s of game time later.
string(REGEX REPLACE "\\..*" "" whole "${duration}")
math(EXPR wait "${whole} + 4")
# Stars have no cap: a perfect play may earn more than the 5 of the results panel.
set(divisor 400)
if(difficulty STREQUAL "Medium")
  set(divisor 600)
elseif(difficulty STREQUAL "Hard")
  set(divisor 800)
endif()
math(EXPR stars "${points} * 5 / ${divisor}")
if(stars LESS 5)
  message(FATAL_ERROR "song ${INDEX}: a perfect play earns ${points} points, ${stars} stars")
endif()
file(MAKE_DIRECTORY ${OUT})
set(script ${OUT}/autoplay${INDEX}.tfs)
file(WRITE ${script} "screen 1080 2160
autoplay on
scene ${INDEX}
frames 1
expect shown AutoplayBadge
wait ${wait}
expect shown GameOverPannel
expect text FinalScoreText Your Score: ${points}
expect text FinalStarText ${stars}
expect color GameOverPannel/Star5 1 1 1 1
expect log autoplay: song ${INDEX} finished: score ${points}, ${stars} stars, ${tiles} Perfect, 0 Great, ${tiles} tiles
expect text CoinText Not counted: the perfect player played
expect nolog needs finger
expect nostore HighestScore${INDEX}
expect nostore HighestStar${INDEX}
expect nostore TotalGames${difficulty}
expect nostore TotalWins${difficulty}
expect nostore TotalCoins
expect nostore TotalExp
")
execute_process(COMMAND ${SIM} --quiet ${script} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "song ${INDEX}: the perfect play failed (${script})")
endif()
