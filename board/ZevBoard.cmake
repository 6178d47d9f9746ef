# Helpers for the board's libraries. The board is layered: zev_common and
# zev_objects at the bottom, zev_scene on them, zev_shell and zev_classroom on top.
# Each layer is its own library, so a wrong-way include fails to link.
include_guard(DIRECTORY)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml Svg Test)

set(ZEV_BOARD_PCH ${CMAKE_CURRENT_LIST_DIR}/pch/zev_qt_pch.h)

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
  target_precompile_headers(${NAME} PRIVATE ${ZEV_BOARD_PCH})
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# zev_board_test(NAME SOURCES ... LIBS ...): a GoogleTest program with a
# QApplication (offscreen) and the board's precompiled headers.
function(zev_board_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  norvash_test(NAME ${T_NAME}
    SOURCES ${T_SOURCES} ${PROJECT_SOURCE_DIR}/board/objects/common/tests/qt_test_app.cpp
    LIBS ${T_LIBS} Qt5::Test
    LABELS board)
  target_precompile_headers(${T_NAME} PRIVATE ${ZEV_BOARD_PCH})
endfunction()
