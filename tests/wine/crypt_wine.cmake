# Encrypted installers: zorpack encrypts entries and headers, the module
# extracts them with -p. Included from tests/wine/CMakeLists.txt (needs
# zor_wine_case_groups).
if(TARGET zorsfx)
  zor_wine_case_groups(crypt_test.sh wine_crypt
    "entries:entries"
    "headers:headers"
    "errors:wrong_entries wrong_headers no_password")
endif()
