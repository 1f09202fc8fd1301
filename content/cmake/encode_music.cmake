# Re-encodes one music track for the asset tree at a lower Vorbis quality, keeping its tags (title,
# artist, licence, source) and saying in its COMMENT how it was encoded.
#   cmake -DIN=<track.ogg> -DOUT=<asset.ogg> -DWORK=<scratch prefix> -DQUALITY=<q>
#         -DOGGDEC=... -DOGGENC=... -DVORBISCOMMENT=... -P encode_music.cmake
foreach(var IN ITEMS IN OUT WORK QUALITY OGGDEC OGGENC VORBISCOMMENT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "encode_music.cmake: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "encode_music.cmake: ${ARGN} failed (${result})")
  endif()
endfunction()

run(${VORBISCOMMENT} -l -c ${WORK}.tags ${IN})
file(READ ${WORK}.tags tags)
string(REGEX REPLACE "Re-encoded \\(Vorbis q[-0-9]+\\)"
  "Re-encoded (Vorbis q${QUALITY}, from the q3 copy)" tags "${tags}")
file(WRITE ${WORK}.tags "${tags}")
run(${OGGDEC} -Q -o ${WORK}.wav ${IN})
# A fixed stream serial number, so the same track gives the same bytes on every build.
run(${OGGENC} -Q -q ${QUALITY} --serial 1 -o ${OUT} ${WORK}.wav)
run(${VORBISCOMMENT} -w -c ${WORK}.tags ${OUT})
file(REMOVE ${WORK}.wav ${WORK}.tags)
