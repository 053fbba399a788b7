# The version lives in project(tramole VERSION X.Y.Z) of CMakeLists.txt and
# nowhere else. The files below state figures of it for their readers; this
# script checks every figure against project(), and with FIX writes them.
#
#   included by CMakeLists.txt          the configure step fails on a figure that drifted
#   cmake [-DTRAMOLE_VERSION_ROOT=DIR] [-DTRAMOLE_VERSION_FIX=ON] -P cmake/TramoleVersion.cmake
#                                       the same check of DIR (default: this checkout);
#                                       with FIX, every figure is set from project() first
#
# Each row: file | text before the figure | the figure's characters | text
# after it | the figure it must be | ALL occurrences, or only the FIRST.
# (< and > stand for square brackets, which CMake lists do not split.)
set(_tramole_version_rows
  "include/tramolew.h|#define TRAMOLEW_VERSION_MAJOR |0-9|\n|MAJOR|ALL"
  "include/tramolew.h|#define TRAMOLEW_VERSION_MINOR |0-9|\n|MINOR|ALL"
  "include/tramolew.h|#define TRAMOLEW_VERSION_PATCH |0-9|\n|PATCH|ALL"
  "include/tramolew.h|#define TRAMOLEW_VERSION \"|0-9.|\"|VERSION|ALL"
  "include/tramolew.h|#define TRAMOLEW_VERSION_NUMBER |0-9|\n|NUMBER|ALL"
  "docs/host-api.md|`TRAMOLEW_VERSION` (`\"|0-9.|\"`)|VERSION|ALL"
  "docs/host-api.md|`TRAMOLEW_VERSION_NUMBER` (|0-9|)|NUMBER|ALL"
  "docs/host-api.md|find_package(TRAMOLEW |0-9.| |MAJOR_MINOR|ALL"
  "kit/README.md|find_package(TRAMOLEW |0-9.| |MAJOR_MINOR|ALL"
  "README.md|find_package(TRAMOLEW |0-9.| |MAJOR_MINOR|ALL"
  "cmake/TRAMOLEWConfig.cmake.in|find_package(TRAMOLEW |0-9.| |MAJOR_MINOR|ALL"
  "tests/consumer/cmake/CMakeLists.txt|find_package(TRAMOLEW |0-9.| |MAJOR_MINOR|ALL"
  "CHANGELOG.md|\n## <|0-9.|>|VERSION|FIRST")

# Checks (and with fix, first writes) every figure of ROOT against VERSION.
function(tramole_version_check root version fix)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "project() version: got '${version}', expected X.Y.Z")
  endif()
  set(want_VERSION ${version})
  set(want_MAJOR ${CMAKE_MATCH_1})
  set(want_MINOR ${CMAKE_MATCH_2})
  set(want_PATCH ${CMAKE_MATCH_3})
  set(want_MAJOR_MINOR ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  math(EXPR want_NUMBER "10000 * ${CMAKE_MATCH_1} + 100 * ${CMAKE_MATCH_2} + ${CMAKE_MATCH_3}")
  set(errors)
  foreach(row IN LISTS _tramole_version_rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 file)
    list(GET fields 1 before)
    list(GET fields 2 chars)
    list(GET fields 3 after)
    list(GET fields 4 figure)
    list(GET fields 5 which)
    string(REPLACE "<" "[" before "${before}")
    string(REPLACE ">" "]" after "${after}")
    set(want "${want_${figure}}")
    string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" before_re "${before}")
    string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" after_re "${after}")
    string(REGEX REPLACE "^\n" "" shown "${before}")
    if(NOT EXISTS "${root}/${file}")
      list(APPEND errors "${file}: got no file, expected it to state '${shown}${want}'")
      continue()
    endif()
    file(READ "${root}/${file}" text)
    if(fix AND which STREQUAL "ALL")
      string(REGEX REPLACE "${before_re}[${chars}]+${after_re}" "${before}${want}${after}" fixed "${text}")
      if(NOT fixed STREQUAL text)
        file(WRITE "${root}/${file}" "${fixed}")
        set(text "${fixed}")
      endif()
    endif()
    string(REGEX MATCHALL "${before_re}[${chars}]+${after_re}" found "${text}")
    if(NOT found)
      list(APPEND errors "${file}: got no '${shown}...', expected '${shown}${want}'")
      continue()
    endif()
    if(which STREQUAL "FIRST")
      list(GET found 0 found)
    endif()
    foreach(match IN LISTS found)
      string(REGEX REPLACE "^${before_re}([${chars}]+)${after_re}$" "\\1" got "${match}")
      if(NOT got STREQUAL want)
        list(APPEND errors "${file}: got '${shown}${got}', expected '${shown}${want}' (project() says ${version})")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "version figures that differ from project():\n  ${text}\n"
      "Set the version in project() only, then: cmake -DTRAMOLE_VERSION_FIX=ON -P cmake/TramoleVersion.cmake "
      "(and add a '## [${version}]' section to CHANGELOG.md)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT TRAMOLE_VERSION_ROOT)
    get_filename_component(TRAMOLE_VERSION_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  endif()
  file(STRINGS "${TRAMOLE_VERSION_ROOT}/CMakeLists.txt" project_line REGEX "^project\\(tramole VERSION ")
  if(NOT project_line MATCHES "^project\\(tramole VERSION ([0-9.]+)[ )]")
    message(FATAL_ERROR "${TRAMOLE_VERSION_ROOT}/CMakeLists.txt: got no 'project(tramole VERSION X.Y.Z', expected one")
  endif()
  tramole_version_check("${TRAMOLE_VERSION_ROOT}" "${CMAKE_MATCH_1}" "${TRAMOLE_VERSION_FIX}")
  message(STATUS "version ${CMAKE_MATCH_1}: every figure agrees with project()")
else()
  tramole_version_check("${CMAKE_SOURCE_DIR}" "${PROJECT_VERSION}" OFF)
endif()
