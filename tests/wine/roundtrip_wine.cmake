# Installers of every kind (stored with both Unicode name forms, LZ with
# filters, PPM, solid, encrypted) made by zorpack and extracted by the module.
# Included from tests/wine/CMakeLists.txt (needs ZOR_WINE_RUN and ZOR_ZORPACK).
if(TARGET zorsfx)
  # The module ends with the exit code its run produced (an installer, and
  # the bare module without an archive).
  add_test(NAME module_run_silent
    COMMAND ${ZOR_WINE_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/module_run_test.sh
            $<TARGET_FILE:uidriver> $<TARGET_FILE:zorsfx> ${ZOR_ZORPACK})
  set_tests_properties(module_run_silent PROPERTIES LABELS wine
    RUN_SERIAL TRUE TIMEOUT 240 ENVIRONMENT ZOR_WINE_TIMEOUT=200)
  add_test(NAME wine_sfx_roundtrip
    COMMAND ${ZOR_WINE_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/sfx_roundtrip_test.sh
            $<TARGET_FILE:uidriver> $<TARGET_FILE:zorsfx> ${ZOR_ZORPACK})
  set_tests_properties(wine_sfx_roundtrip PROPERTIES LABELS wine
    RUN_SERIAL TRUE TIMEOUT 400 ENVIRONMENT ZOR_WINE_TIMEOUT=350)
endif()
