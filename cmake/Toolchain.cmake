# Compiler settings shared by every target: warnings, ccache, sanitizers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Debug information: full (-g), lines (-g1: line tables, enough for readable
# stacks) or none. Empty picks full for the normal build and lines for the
# sanitizer and fuzz builds. CI's normal build takes none: no stack is read
# there, and full information is a large part of its compile and link time.
set(NORVASH_DEBUG_INFO "" CACHE STRING "Debug information: full, lines or none (empty: by build kind)")
set(norvash_sanitized OFF)
if(NOT NORVASH_SANITIZE STREQUAL "" OR NORVASH_FUZZ)
  set(norvash_sanitized ON)
endif()
set(norvash_debug "${NORVASH_DEBUG_INFO}")
if("${norvash_debug}" STREQUAL "")
  set(norvash_debug full)
  if(norvash_sanitized)
    set(norvash_debug lines)
  endif()
endif()
if(norvash_debug STREQUAL "full")
  set(norvash_g "-g")
elseif(norvash_debug STREQUAL "lines")
  set(norvash_g "-g1")
elseif(norvash_debug STREQUAL "none")
  set(norvash_g "-g0")
else()
  message(FATAL_ERROR "NORVASH_DEBUG_INFO must be empty, full, lines or none")
endif()
# Sanitizer and fuzz builds only run tests: -O1 keeps their reports exact, at
# about two thirds of the compile time of -O2.
set(norvash_opt "-O2")
if(norvash_sanitized)
  set(norvash_opt "-O1")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "${norvash_opt} ${norvash_g} -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${norvash_opt} ${norvash_g} -DNDEBUG")
endif()

if(NORVASH_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # gcc names the sanitizer in __SANITIZE_ADDRESS__, clang 14 only through
  # __has_feature; the code checks the former under either compiler.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
elseif(NORVASH_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT NORVASH_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NORVASH_SANITIZE must be empty, address or thread")
endif()

if(NORVASH_FUZZ)
  # Instrument the libraries for coverage; the fuzz programs add the driver.
  # Tests built beside them (the address sanitizer stage) need none.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    "$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY;OBJECT_LIBRARY>:-fsanitize=fuzzer-no-link>")
  add_link_options(-fsanitize=address,undefined)
endif()
