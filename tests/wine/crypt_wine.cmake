# Encrypted installers: zorpack encrypts entries and headers, the module
# extracts them with -p; grouped so that each group shares one Wine session.
# Included from tests/wine/CMakeLists.txt (needs ZOR_WINE_RUN and ZOR_ZORPACK).
if(TARGET zorsfx)
  set(ZOR_CRYPT_GROUPS
    "entries:entries"
    "headers:headers"
    "errors:wrong_entries wrong_headers no_password")
  foreach(group ${ZOR_CRYPT_GROUPS})
    string(REPLACE ":" ";" group ${group})
    list(GET group 0 name)
    list(GET group 1 cases)
    separate_arguments(cases)
    add_test(NAME wine_crypt_${name}
      COMMAND ${ZOR_WINE_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/crypt_test.sh
              $<TARGET_FILE:uidriver> $<TARGET_FILE:zorsfx> ${ZOR_ZORPACK} ${cases})
    set_tests_properties(wine_crypt_${name} PROPERTIES LABELS wine
      RUN_SERIAL TRUE TIMEOUT 300 ENVIRONMENT ZOR_WINE_TIMEOUT=250)
  endforeach()
endif()
