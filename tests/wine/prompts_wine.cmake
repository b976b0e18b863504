# The prompts of a running installer: password (entries and headers) and
# replace with rename. Included from tests/wine/CMakeLists.txt (needs
# zor_wine_case_groups).
if(TARGET zorsfx)
  zor_wine_case_groups(prompts_test.sh wine_prompts
    "password:password_entry password_cancel password_empty password_wrong"
    "headers:headers headers_cancel"
    "replace:replace_answers replace_rename replace_cancel replace_details")
endif()
