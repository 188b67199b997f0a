# Assembles a sound test disc and runs brask on it the way a player's disc meets it: the case's
# main.cs (and expected.txt) with the shared sounds (a 100 ms tone at the root and in snd/, 1 s of
# Ogg music, the damaged WAV fixtures). Compares what the entry script prints from its "BEGIN"
# line up to its "END" line, without the program's own "app: " lines, with expected.txt. A run
# that does not end by itself (the script quits) within the time limit fails.
# Usage: cmake -DBRASK=path -DCASE=dir -DDATA=tests/data -DWORK=dir [-DASSEMBLE_ONLY=1] -P runSoundDisc.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/snd)
file(COPY ${CASE}/ DESTINATION ${WORK})
file(COPY_FILE ${DATA}/app/soundDisc/snd/tone.wav ${WORK}/tone.wav)
file(COPY_FILE ${DATA}/app/soundDisc/snd/tone.wav ${WORK}/snd/tone.wav)
file(COPY_FILE ${DATA}/audio/tone-mono.ogg ${WORK}/snd/song.ogg)
file(COPY_FILE ${DATA}/audio/zero-sample.wav ${WORK}/snd/zero-sample.wav)
file(COPY_FILE ${DATA}/audio/24-bit.wav ${WORK}/snd/24-bit.wav)
if(ASSEMBLE_ONLY)
    return()
endif()
execute_process(COMMAND ${BRASK} --disc ${WORK} --log OUTPUT_VARIABLE out ERROR_VARIABLE out
                RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brask exited with ${rc}:\n${out}")
endif()
string(REGEX REPLACE "(^|\n)app: [^\n]*" "" out "${out}")
string(FIND "${out}" "BEGIN\n" begin)
string(FIND "${out}" "\nEND\n" end REVERSE)
if(begin EQUAL -1 OR end EQUAL -1)
    message(FATAL_ERROR "the entry script did not run from BEGIN to END:\n${out}")
endif()
math(EXPR begin "${begin} + 6")
math(EXPR length "${end} + 1 - ${begin}")
string(SUBSTRING "${out}" ${begin} ${length} got)
file(READ ${CASE}/expected.txt want)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "expected:\n${want}\ngot:\n${got}")
endif()
