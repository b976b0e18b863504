# Installers whose entries carry streams and security descriptors, run by the
# module. Included from tests/wine/CMakeLists.txt (needs ZOR_WINE_RUN and
# ZOR_ZORPACK).
if(TARGET zorsfx)
  add_test(NAME wine_sub_blocks
    COMMAND ${ZOR_WINE_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/sub_blocks_test.sh
            $<TARGET_FILE:uidriver> $<TARGET_FILE:zorsfx> ${ZOR_ZORPACK})
  set_tests_properties(wine_sub_blocks PROPERTIES LABELS wine
    RUN_SERIAL TRUE TIMEOUT 240 ENVIRONMENT ZOR_WINE_TIMEOUT=200)
endif()
