# Shared CMake helpers of the project.

# Adds every immediate sub-folder of DIR (relative to the current source
# folder) that holds a CMakeLists.txt, in name order.
function(mold_add_subdirs DIR)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${DIR})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  # Checked again at every build: a folder added later (e.g. by a pull) is
  # configured without asking for it.
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${base} ${base}/*)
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
    # Written only when it differs: a new time stamp at every configure
    # would rebuild the library and relink everything that uses it.
    file(CONFIGURE OUTPUT ${empty} CONTENT "// no sources yet\n")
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

# mold_lab_test(NAME LABEL area SCRIPT file [ARGS ...] [TIMEOUT s])
# An end-to-end test in Python that drives the real monitor through the
# monitor lab (tools/monitor-lab, on PYTHONPATH): runs
# "python3 -B SCRIPT <build folder> ARGS"; its screenshots go to
# <build>/lab-shots/NAME (MOLD_LAB_SHOTS). Where network and IPC namespaces
# cannot be made, the lab runs on the host's ports and the test takes the
# fixed ports' resource locks. Python3_EXECUTABLE comes from the top level.
function(mold_lab_test NAME)
  cmake_parse_arguments(ARG "" "LABEL;SCRIPT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT DEFINED CACHE{MOLD_LAB_NAMESPACES})
    execute_process(COMMAND ${Python3_EXECUTABLE} -B -c
      "import sys; sys.path.insert(0, sys.argv[1]); import monitor_lab; sys.exit(0 if monitor_lab.namespaces_work() else 1)"
      ${CMAKE_SOURCE_DIR}/tools/monitor-lab RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      set(MOLD_LAB_NAMESPACES ON CACHE BOOL "The monitor lab can make network and IPC namespaces")
    else()
      set(MOLD_LAB_NAMESPACES OFF CACHE BOOL "The monitor lab can make network and IPC namespaces")
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${NAME} COMMAND ${Python3_EXECUTABLE} -B ${ARG_SCRIPT} ${CMAKE_BINARY_DIR} ${ARG_ARGS})
  set_tests_properties(${NAME} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/tools/monitor-lab;MOLD_LAB_SHOTS=${CMAKE_BINARY_DIR}/lab-shots/${NAME}")
  if(NOT MOLD_LAB_NAMESPACES)
    set_tests_properties(${NAME} PROPERTIES RESOURCE_LOCK "port_10100;port_10431;port_502")
  endif()
endfunction()
