# Header-only dependencies come from Debian's packages. The cross build must not see
# the rest of the Linux /usr/include, so it gets a private folder of links to just them.
set(ZINDLE_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${ZINDLE_THIRD_PARTY_INCLUDE})
foreach(header_dir boost nlohmann stb)
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${ZINDLE_THIRD_PARTY_INCLUDE}/${header_dir})
    file(CREATE_LINK /usr/include/${header_dir} ${ZINDLE_THIRD_PARTY_INCLUDE}/${header_dir} SYMBOLIC)
  endif()
endforeach()

add_library(zindle_third_party INTERFACE)
target_include_directories(zindle_third_party SYSTEM INTERFACE ${ZINDLE_THIRD_PARTY_INCLUDE})
# Boost 1.74's Asio with GCC 12 in C++20 needs <utility> first; see src/hooks/asio_compat.h.
target_compile_definitions(zindle_third_party INTERFACE BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  target_compile_definitions(zindle_third_party INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00
                             UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                             # system error texts (the port-binding message) in UTF-8, not the ANSI code page
                             BOOST_SYSTEM_USE_UTF8)
  target_link_libraries(zindle_third_party INTERFACE ws2_32 mswsock)
endif()

find_package(Threads REQUIRED)
