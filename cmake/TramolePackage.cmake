# What a host developer gets, laid out by `cmake --install`: the one
# description of that layout is cmake/dist-layout.tsv (directories, their
# files, the README's text); scripts/dist.sh and the test package.layout
# check an install against it, and the README's table is checked too.
# dist/ is made by the same install (scripts/dist.sh).
include(CMakePackageConfigHelpers)

set(TRAMOLEW_DEF ${CMAKE_SOURCE_DIR}/entry/TRAMOLEW.def)

# The MSVC-format import library, from the export list itself. llvm-dlltool
# writes the short import format that MSVC's linker (and lld-link) reads.
find_program(TRAMOLE_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
set(dlltool_machine i386:x86-64)
if(TRAMOLE_ARM64)
  set(dlltool_machine arm64)
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/TRAMOLEW.lib
  COMMAND ${TRAMOLE_DLLTOOL} -m ${dlltool_machine} -d ${TRAMOLEW_DEF} -D TRAMOLEW.dll -l ${CMAKE_BINARY_DIR}/TRAMOLEW.lib
  DEPENDS ${TRAMOLEW_DEF}
  COMMENT "Making the MSVC import library TRAMOLEW.lib"
  VERBATIM)

# The ARM64 build ships the x64 kit's qdf.exe and data files
# (scripts/package.sh arm64 takes them from there).
if(TARGET qdf)
# The default English messages, compiled by qdf.exe under Wine the way a
# release ships them.
set(data_source ${CMAKE_SOURCE_DIR}/data/messages.en.po)
set(data_file ${CMAKE_BINARY_DIR}/TRAMOLED.QDF)
tramole_wine_path(data_source_windows ${data_source})
tramole_wine_path(data_file_windows ${data_file})
add_custom_command(OUTPUT ${data_file}
  COMMAND ${TRAMOLE_WINE_RUN} once $<TARGET_FILE:qdf> build ${data_source_windows} -o ${data_file_windows}
          --werror --quiet
  DEPENDS qdf ${data_source}
  COMMENT "Compiling the default English messages into TRAMOLED.QDF (qdf.exe under Wine)"
  VERBATIM)

# The translations, each in the ANSI code page its .po file names
# (scripts/langs.sh), in one Wine session. It waits for the English file:
# each Wine session stops the prefix's server when it ends, which would kill
# a qdf.exe that a parallel session is still running.
file(GLOB translations CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.po)
list(FILTER translations EXCLUDE REGEX "/messages\\.en\\.po$")
set(lang_root ${CMAKE_BINARY_DIR}/share/tramolew)
set(lang_files)
foreach(po ${translations})
  get_filename_component(lang ${po} NAME_WE)
  list(APPEND lang_files ${lang_root}/lang/${lang}/TRAMOLED.QDF)
endforeach()
add_custom_command(OUTPUT ${lang_files}
  COMMAND ${TRAMOLE_WINE_RUN} session bash ${CMAKE_SOURCE_DIR}/scripts/langs.sh --windows-paths --werror ${lang_root}
          ${TRAMOLE_WINE_RUN} run $<TARGET_FILE:qdf>
  DEPENDS qdf ${data_file} ${translations} ${CMAKE_SOURCE_DIR}/scripts/langs.sh
  COMMENT "Compiling the translations (qdf.exe under Wine)"
  VERBATIM)

add_custom_target(tramole_host_kit ALL DEPENDS ${CMAKE_BINARY_DIR}/TRAMOLEW.lib ${data_file} ${lang_files})
install(FILES ${data_file} DESTINATION bin)
install(TARGETS qdf RUNTIME DESTINATION bin)
install(DIRECTORY ${lang_root}/lang DESTINATION share/tramolew)
else()
  add_custom_target(tramole_host_kit ALL DEPENDS ${CMAKE_BINARY_DIR}/TRAMOLEW.lib)
endif()

install(TARGETS TRAMOLEW RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(TARGETS tramole-host RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/include/tramolew.h DESTINATION include)
install(FILES ${CMAKE_BINARY_DIR}/TRAMOLEW.lib ${TRAMOLEW_DEF} DESTINATION lib)

# The kit's users read its own README, the contract and the changelog.
install(FILES ${CMAKE_SOURCE_DIR}/kit/README.md ${CMAKE_SOURCE_DIR}/docs/host-api.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  DESTINATION share/doc/tramolew)
# qdf's manual sits beside the picture it shows, not two folders up.
file(READ ${CMAKE_SOURCE_DIR}/tools/qdf/README.md qdf_readme)
string(REPLACE "](../../docs/" "](" qdf_readme "${qdf_readme}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/qdf-README.md "${qdf_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/qdf/README.md)
install(FILES ${CMAKE_BINARY_DIR}/doc/qdf-README.md ${CMAKE_SOURCE_DIR}/docs/check-cycle.svg
  DESTINATION share/doc/tramolew)

# The package refuses a project built for another architecture (x64, arm64).
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" TRAMOLEW_KIT_ARCH)
if(TRAMOLEW_KIT_ARCH MATCHES "^(x86_64|amd64|x64)$")
  set(TRAMOLEW_KIT_ARCH x64)
elseif(TRAMOLEW_KIT_ARCH MATCHES "^(aarch64|arm64)$")
  set(TRAMOLEW_KIT_ARCH arm64)
else()
  message(FATAL_ERROR "TRAMOLEW kit: got CMAKE_SYSTEM_PROCESSOR '${CMAKE_SYSTEM_PROCESSOR}', expected x86_64 or aarch64")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/TRAMOLEWConfig.cmake.in ${CMAKE_BINARY_DIR}/TRAMOLEWConfig.cmake @ONLY)
# Same major version. The architecture is TRAMOLEWConfig.cmake's to check,
# with a message that names both (a pointer-size check here would only say
# "unsuitable").
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TRAMOLEWConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/TRAMOLEWConfig.cmake ${CMAKE_BINARY_DIR}/TRAMOLEWConfigVersion.cmake
  DESTINATION lib/cmake/TRAMOLEW)

# Where scripts/dist.sh and scripts/package.sh find what they ship and what
# the demo runs.
# (The ARM64 build has no qdf.exe of its own.)
set(qdf_file "")
if(TARGET qdf)
  set(qdf_file $<TARGET_FILE:qdf>)
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dist-files.env CONTENT
"dll='$<TARGET_FILE:TRAMOLEW>'
qdf='${qdf_file}'
host='$<TARGET_FILE:tramole-host>'
sample_companion='$<TARGET_FILE:tramole_sample_companion>'
prefix='${TRAMOLE_WINE_PREFIX}'
")
