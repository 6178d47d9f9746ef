# Helpers for the project's targets.

# norvash_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RUN_SERIAL] [TIMEOUT seconds])
# One GoogleTest executable registered with ctest. Label "device" marks
# tests that also run under the sanitizer builds. TIMEOUT widens the bound
# of each of its tests beyond the one ctest is given.
function(norvash_test)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
                        norvash_private_lock_folder)
  # Every test reaches the shared test headers (testing/support).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  # An empty LABELS would take the next property's name as its value.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # The sanitizer stages build the device link's tests alone through this.
  if("device" IN_LIST T_LABELS)
    if(NOT TARGET device_tests)
      add_custom_target(device_tests)
    endif()
    add_dependencies(device_tests ${T_NAME})
  endif()
  if(T_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  # Listing the tests at build time starts the program too: without a display
  # a Qt test would abort there unless the shell happened to set the platform.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# norvash_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark program (not a test).
function(norvash_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT NORVASH_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads norvash_private_lock_folder)
endfunction()

# norvash_fuzz(NAME name SOURCES ... LIBS ...): a libFuzzer target, built only with NORVASH_FUZZ.
function(norvash_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT NORVASH_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  # Undefined behaviour stops the run, so a report fails the stage.
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  # The fuzz stage builds only these, not the tests and libraries beside them.
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${F_NAME})
endfunction()
