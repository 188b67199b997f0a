# Runs a test disc that carries the sample disc's game collections: copies the test disc and the
# sample disc's Games folder into WORK, then checks the run as runDisc.cmake does.
# Usage: cmake -DBRASK=path -DDISC=dir -DGAMES=dir -DWORK=dir -DRUNDISC=runDisc.cmake -P collectionsDisc.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${DISC}/ DESTINATION ${WORK})
file(COPY ${GAMES} DESTINATION ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -DBRASK=${BRASK} -DDISC=${WORK} -P ${RUNDISC} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${WORK})
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the collections disc failed")
endif()
