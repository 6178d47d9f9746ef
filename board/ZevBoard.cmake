# Helpers for the board's libraries. The board is layered: zev_common and
# zev_objects at the bottom, zev_scene on them, zev_shell and zev_classroom on top.
# Each layer is its own library, so a wrong-way include fails to link.
include_guard(DIRECTORY)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml Svg Test)

set(ZEV_BOARD_PCH ${CMAKE_CURRENT_LIST_DIR}/pch/zev_qt_pch.h)

# The precompiled Qt headers are built twice for the whole board, once
# position-independent for libraries and once for programs (the compiler
# refuses a header built with the other setting), and every board target
# reuses one of them instead of building its own.
if(NOT TARGET zev_pch_lib)
  add_library(zev_pch_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/pch_library.cpp)
  target_link_libraries(zev_pch_lib PRIVATE Qt5::Core Qt5::Gui Qt5::Widgets)
  target_precompile_headers(zev_pch_lib PRIVATE ${ZEV_BOARD_PCH})
  add_executable(zev_pch_program ${CMAKE_CURRENT_LIST_DIR}/pch/pch_program.cpp)
  target_link_libraries(zev_pch_program PRIVATE Qt5::Core Qt5::Gui Qt5::Widgets)
  target_precompile_headers(zev_pch_program PRIVATE ${ZEV_BOARD_PCH})
  set_target_properties(zev_pch_lib zev_pch_program PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endif()

# zev_use_board_pch(TARGET): the board's precompiled headers for one target.
function(zev_use_board_pch T)
  get_target_property(type ${T} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${T} REUSE_FROM zev_pch_program)
  else()
    target_precompile_headers(${T} REUSE_FROM zev_pch_lib)
  endif()
endfunction()

# zev_board_library(NAME SOURCES ... DEPS ... [QT ...])
# A static library with the board's precompiled Qt headers. Without sources it
# is an interface library, so an empty layer can still be linked against.
function(zev_board_library NAME)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;QT" ${ARGN})
  set(qt Qt5::Core Qt5::Gui Qt5::Widgets)
  foreach(c ${L_QT})
    list(APPEND qt Qt5::${c})
  endforeach()
  if(NOT L_SOURCES)
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${L_DEPS} ${qt})
    return()
  endif()
  add_library(${NAME} STATIC ${L_SOURCES})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${L_DEPS} ${qt})
  zev_use_board_pch(${NAME})
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# zev_board_test(NAME SOURCES ... LIBS ...): a GoogleTest program with a
# QApplication (offscreen) and the board's precompiled headers.
function(zev_board_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  norvash_test(NAME ${T_NAME}
    SOURCES ${T_SOURCES} ${PROJECT_SOURCE_DIR}/board/objects/common/tests/qt_test_app.cpp
    LIBS ${T_LIBS} Qt5::Test
    LABELS board
    TIMEOUT ${T_TIMEOUT})
  zev_use_board_pch(${T_NAME})
endfunction()

# zev_board_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program with
# an offscreen QApplication (the shared entry point holds main).
function(zev_board_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  norvash_bench(NAME ${B_NAME}
    SOURCES ${B_SOURCES} ${PROJECT_SOURCE_DIR}/board/objects/common/bench/qt_bench_main.cpp
    LIBS ${B_LIBS})
endfunction()
