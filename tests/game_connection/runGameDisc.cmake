# Runs brask on a game connection test disc the way a player's disc meets it, with a write
# directory for demos, until its script quits. Compares what the entry script prints from its
# "BEGIN" line up to its "END" line, without the program's own "app: " lines, with expected.txt.
# Object ids (four or more digits) read as <id>. A disc holding a file "testProbes" runs with
# --test-probes.
# Usage: cmake -DBRASK=path -DCASE=dir -DWORK=dir -P runGameDisc.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/write/demos)
file(COPY ${CASE}/ DESTINATION ${WORK}/disc)
set(probes)
if(EXISTS ${CASE}/testProbes)
    set(probes --test-probes)
endif()
execute_process(COMMAND ${BRASK} --disc ${WORK}/disc --write-dir ${WORK}/write --log ${probes} OUTPUT_VARIABLE out
                ERROR_VARIABLE out RESULT_VARIABLE rc TIMEOUT 120)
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
string(REGEX REPLACE "[0-9][0-9][0-9][0-9]+" "<id>" got "${got}")
file(READ ${CASE}/expected.txt want)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "expected:\n${want}\ngot:\n${got}")
endif()
