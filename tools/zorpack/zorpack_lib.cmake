# The archive writer as a library: zorpack's own code, and fixtures for the
# tests of the reader and the extractor (also in the Windows test build).
if(NOT TARGET zorpack_lib)
  file(GLOB _zorpack_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  list(FILTER _zorpack_src EXCLUDE REGEX "_main\\.cpp$")
  add_library(zorpack_lib STATIC ${_zorpack_src})
  target_include_directories(zorpack_lib PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(zorpack_lib PRIVATE -Wall -Wextra)
  target_link_libraries(zorpack_lib PUBLIC zor_platform)
  # PPM blocks (ppm_encoder.cpp) share the module's model and sub-allocator.
  target_link_libraries(zorpack_lib PUBLIC zor_unpack)
  # Encryption (zor_crypt_encode.cpp): keys from the module's own derivation,
  # AES from libcrypto where the build has it (native), else built in.
  target_link_libraries(zorpack_lib PUBLIC zor_crypt)
  # The script checker (script_check.cpp) runs the module's own script reader.
  target_link_libraries(zorpack_lib PUBLIC zor_shell)
  if(NOT ZOR_WIN32)
    find_package(OpenSSL COMPONENTS Crypto)
    if(OpenSSL_FOUND)
      target_link_libraries(zorpack_lib PUBLIC OpenSSL::Crypto)
      target_compile_definitions(zorpack_lib PRIVATE ZOR_HAVE_OPENSSL=1)
    endif()
  endif()
endif()
