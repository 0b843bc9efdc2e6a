# Shared CMake helpers of the project.

# Adds every immediate sub-folder of DIR (relative to the current source
# folder) that holds a CMakeLists.txt, in name order.
function(mold_add_subdirs DIR)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${DIR})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  file(GLOB children RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${base}/${child} AND EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${base}/${child})
    endif()
  endforeach()
endfunction()

# Compiler warnings for the project's own targets.
function(mold_warnings TARGET)
  target_compile_options(${TARGET} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(MOLD_WARNINGS_AS_ERRORS)
    target_compile_options(${TARGET} PRIVATE -Werror)
  endif()
endfunction()

# mold_library(NAME SOURCES ... LIBS ...): a static library of one area.
function(mold_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT ARG_SOURCES)
    # An area with no sources yet still gives a target others can link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(ARG_SOURCES ${empty})
  endif()
  add_library(${NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src ${ARG_INCLUDES})
  target_link_libraries(${NAME} PUBLIC ${ARG_LIBS})
  mold_warnings(${NAME})
endfunction()

# mold_test(NAME LABEL area SOURCES ... LIBS ... [TIMEOUT s])
# One GoogleTest executable, registered with CTest under the area's label.
# Every test runs with the recording command runner, the offscreen Qt
# platform and the panel-skip variable, in its own temporary folder made by
# the test fixture (see tests/support).
function(mold_test NAME)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} mold_testsupport GTest::gtest GTest::gmock)
  mold_warnings(${NAME})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${NAME} COMMAND ${NAME})
  set_tests_properties(${NAME} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "MOLD_RECORD_COMMANDS=1;QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORM_PLUGIN_PATH=/opt/Qt5.15.7/plugins/platforms;MOLD_SOURCE_DIR=${CMAKE_SOURCE_DIR};MOLD_BUILD_DIR=${CMAKE_BINARY_DIR};MOLD_STAGE_DIR=${MOLD_STAGE_DIR}")
endfunction()
