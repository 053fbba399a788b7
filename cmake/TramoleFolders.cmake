# What each folder's target may see and link, and the flags shared by them.
#
# A folder's headers are visible only to a target that links the folder's
# target: tramole_folder() puts a view of the folder (a directory holding a
# link to it under its own path) on the target's public include path. A
# folder that includes another folder's header without linking its target
# does not compile.

# Warning flags of all our code: every target of this tree, tests, fuzz
# targets, benchmarks and Windows test programs alike, gets them from this
# one line, whether or not it links tramole_warnings (kept for the targets
# that name it). The presets make warnings errors
# (CMAKE_COMPILE_WARNING_AS_ERROR).
add_compile_options(-Wall -Wextra)
add_library(tramole_warnings INTERFACE)

# The library's own code: no exceptions, no RTTI, on every build.
add_library(tramole_library_flags INTERFACE)
target_compile_options(tramole_library_flags INTERFACE -fno-exceptions -fno-rtti)
target_link_libraries(tramole_library_flags INTERFACE tramole_warnings)

# Makes FOLDER (relative to the source root, e.g. tools/qdf) the folder of
# TARGET: whoever links TARGET may include "FOLDER/header.h".
function(tramole_folder target folder)
  string(REPLACE "/" "_" view_name ${folder})
  set(view ${CMAKE_BINARY_DIR}/folders/${view_name})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${view}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()

# The public header, include/tramolew.h. The library's own code declares its
# exports through it, included as "tramolew.h" just as a host includes it.
# Whatever links this has the library's code linked in, not imported.
add_library(tramole_api INTERFACE)
target_include_directories(tramole_api INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(tramole_api INTERFACE TRAMOLEW_NO_DLLIMPORT)

if(WIN32)
  # Windows programs of ours carry their runtime inside: no libgcc,
  # libstdc++ or threads DLL beside them.
  add_library(tramole_windows_runtime INTERFACE)
  # The PE TimeDateStamp: lld derives it from the content (/Brepro); GNU ld
  # writes 0 and cmake/version_resource.cmake stamps the shipped binaries.
  if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
    set(tramole_pe_timestamp -Wl,--Xlink=-Brepro)
  else()
    set(tramole_pe_timestamp -Wl,--no-insert-timestamp)
  endif()
  target_link_options(tramole_windows_runtime INTERFACE
    -static -static-libgcc $<$<LINK_LANGUAGE:CXX>:-static-libstdc++> ${tramole_pe_timestamp}
    $<$<CONFIG:Release>:-s>)
  # PE hardening every Windows loader honours: relocatable with 64-bit ASLR
  # entropy, no execution of data pages. lld also marks the images as
  # compatible with CET shadow stacks; GNU ld 2.40 has no such switch, and
  # neither linker of Debian 12 can emit Control Flow Guard tables.
  target_link_options(tramole_windows_runtime INTERFACE -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  if(CMAKE_C_COMPILER_ID STREQUAL "Clang" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    target_link_options(tramole_windows_runtime INTERFACE -Wl,--Xlink=-cetcompat)
  endif()

  # A companion library for tests, benchmarks and demos: SOURCE built as
  # TRAMOLEU.DLL in DIRECTORY, with any further arguments as definitions.
  function(tramole_add_companion target source directory)
    add_library(${target} MODULE ${source})
    target_compile_definitions(${target} PRIVATE ${ARGN})
    target_link_libraries(${target} PRIVATE tramole_warnings tramole_windows_runtime)
    set_target_properties(${target} PROPERTIES
      PREFIX "" OUTPUT_NAME TRAMOLEU SUFFIX ".DLL" LIBRARY_OUTPUT_DIRECTORY ${directory})
  endfunction()
endif()
