# The save store's message boxes through the program: a first run makes a fresh save store; with
# one save damaged, a second run shows the boxes, which the injected remote buttons answer OK, No
# (go on without saving? no), Yes (delete the damaged file? yes); the file is then made anew.
# Usage: cmake -DBRASK=path -DDISC=dir -DWORK=dir -P messageBoxDisc.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${BRASK} --disc ${DISC} --flash ${WORK} --frames 3 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the first run failed with ${rc}")
endif()
file(WRITE ${WORK}/prof01.dat "damaged")
execute_process(COMMAND ${BRASK} --disc ${DISC} --flash ${WORK} --log --frames 15 --input ${DISC}/input.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brask exited with ${rc}:\n${out}")
endif()
string(REGEX MATCHALL "(FlashStream|box)[^\n]*\n" lines "${out}")
string(JOIN "" got ${lines})
file(READ ${DISC}/expected.txt want)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "expected:\n${want}\ngot:\n${got}")
endif()
file(SIZE ${WORK}/prof01.dat size)
if(NOT size EQUAL 32768)
    message(FATAL_ERROR "the damaged save was not made anew (${size} bytes)")
endif()
file(REMOVE_RECURSE ${WORK})
