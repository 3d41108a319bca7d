# Packs the skin folder into a ZIP whose entries start with "resources/".
# Run as: cmake -DSKIN_DIR=... -DSTAGE=... -DOUT=... -P pack_skin.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY "${SKIN_DIR}/" DESTINATION "${STAGE}/resources")
file(REMOVE "${OUT}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E chdir "${STAGE}"
          "${CMAKE_COMMAND}" -DOUT=${OUT} -P "${CMAKE_CURRENT_LIST_DIR}/zip_here.cmake"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the skin failed")
endif()
