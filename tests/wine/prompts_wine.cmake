# The prompts of a running installer: password (entries and headers) and
# replace with rename. Included from tests/wine/CMakeLists.txt (needs
# zor_wine_case_groups).
if(TARGET zorsfx)
  zor_wine_case_groups(prompts_test.sh wine_prompts
    "password:password_entry password_cancel password_empty password_wrong"
    "headers:headers headers_cancel"
    "replace:replace_answers replace_rename replace_cancel replace_details")
endif()

# The next-volume prompt, shown on its own by a small program with the
# module's dialogs and texts.
if(TARGET zor_shell)
  add_executable(zor_prompt_show prompt_show.cpp ${ZOR_STRINGS_RC} ${CMAKE_SOURCE_DIR}/resources/dialogs.rc)
  set_target_properties(zor_prompt_show PROPERTIES OUTPUT_NAME prompt_show)
  target_link_options(zor_prompt_show PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(zor_prompt_show PRIVATE zor_shell)
  add_test(NAME wine_prompts_next_volume
    COMMAND ${ZOR_WINE_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/next_volume_test.sh
            $<TARGET_FILE:uidriver> $<TARGET_FILE:zor_prompt_show>)
  set_tests_properties(wine_prompts_next_volume PROPERTIES LABELS wine
    RUN_SERIAL TRUE TIMEOUT 240 ENVIRONMENT ZOR_WINE_TIMEOUT=200)
endif()
