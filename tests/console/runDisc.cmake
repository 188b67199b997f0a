# Runs brask on a test disc the way a player's disc meets it and compares what the entry script
# prints from its "BEGIN" line up to its "END" line (or to the end of the output, for a script
# that a script error stops) with the disc's expected.txt. Object ids (four or more digits in
# parentheses) read as "(<id>)", since they depend on what start-up creates.
# A disc that needs more host options lists them in args.txt.
# Usage: cmake -DBRASK=path -DDISC=dir -P runDisc.cmake
set(extra "")
if(EXISTS ${DISC}/args.txt)
    file(STRINGS ${DISC}/args.txt extra)
    separate_arguments(extra UNIX_COMMAND "${extra}")
endif()
execute_process(COMMAND ${BRASK} --disc ${DISC} --log --frames 2 ${extra} OUTPUT_VARIABLE out ERROR_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brask exited with ${rc}:\n${out}")
endif()
# The entry script runs before the main loop starts: what the program prints after that is its own.
string(FIND "${out}" "\napp: main loop\n" loop)
if(NOT loop EQUAL -1)
    math(EXPR loop "${loop} + 1")
    string(SUBSTRING "${out}" 0 ${loop} out)
endif()
string(FIND "${out}" "BEGIN\n" begin)
string(FIND "${out}" "\nEND\n" end REVERSE)
if(begin EQUAL -1)
    message(FATAL_ERROR "the entry script did not begin:\n${out}")
endif()
if(end EQUAL -1)
    string(LENGTH "${out}" end)
    math(EXPR end "${end} - 1")
endif()
math(EXPR begin "${begin} + 6")
math(EXPR length "${end} + 1 - ${begin}")
string(SUBSTRING "${out}" ${begin} ${length} got)
string(REGEX REPLACE "\\([0-9][0-9][0-9][0-9]+\\)" "(<id>)" got "${got}")
file(READ ${DISC}/expected.txt want)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "expected:\n${want}\ngot:\n${got}")
endif()
