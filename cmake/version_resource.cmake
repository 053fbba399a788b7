# Version resources of the Windows binaries. The version is the project's;
# CompanyName and LegalCopyright are the vendor's, and a binary carries them
# only when they are set.
#
# The vendor's identity comes from one place: TRAMOLE_COMPANY,
# TRAMOLE_COPYRIGHT and TRAMOLE_LICENSE_FILE, or a TRAMOLE_VENDOR_FILE
# (vendor.cmake) that sets those three. All three or none: without them the
# build is an unbranded development build, which its binaries say in
# SpecialBuild.
set(TRAMOLE_VENDOR_FILE "" CACHE FILEPATH "A vendor.cmake setting TRAMOLE_COMPANY, TRAMOLE_COPYRIGHT and TRAMOLE_LICENSE_FILE")
set(TRAMOLE_COMPANY "" CACHE STRING "CompanyName in the version resources (left out when empty)")
set(TRAMOLE_COPYRIGHT "" CACHE STRING "LegalCopyright in the version resources (left out when empty)")
set(TRAMOLE_LICENSE_FILE "" CACHE FILEPATH "The vendor's licence, shipped as LICENSE.txt")
set(TRAMOLE_PRODUCT_NAME "TRAMOLE printer driver")
if(TRAMOLE_VENDOR_FILE)
  if(NOT EXISTS "${TRAMOLE_VENDOR_FILE}")
    message(FATAL_ERROR "TRAMOLE_VENDOR_FILE: got '${TRAMOLE_VENDOR_FILE}', expected an existing vendor.cmake")
  endif()
  include("${TRAMOLE_VENDOR_FILE}")
endif()
set(vendor_missing)
foreach(field TRAMOLE_COMPANY TRAMOLE_COPYRIGHT TRAMOLE_LICENSE_FILE)
  if("${${field}}" STREQUAL "")
    list(APPEND vendor_missing ${field})
  endif()
endforeach()
list(LENGTH vendor_missing vendor_missing_count)
if(vendor_missing_count EQUAL 3)
  set(TRAMOLE_BRANDED FALSE)
  set(TRAMOLE_SPECIAL_BUILD "Unbranded development build: no vendor identity, not for distribution")
elseif(vendor_missing_count EQUAL 0)
  set(TRAMOLE_BRANDED TRUE)
  set(TRAMOLE_SPECIAL_BUILD "")
  get_filename_component(TRAMOLE_LICENSE_FILE "${TRAMOLE_LICENSE_FILE}" ABSOLUTE)
  if(NOT EXISTS "${TRAMOLE_LICENSE_FILE}" OR IS_DIRECTORY "${TRAMOLE_LICENSE_FILE}")
    message(FATAL_ERROR "TRAMOLE_LICENSE_FILE: got '${TRAMOLE_LICENSE_FILE}', expected the vendor's licence file")
  endif()
else()
  string(REPLACE ";" ", " vendor_missing "${vendor_missing}")
  message(FATAL_ERROR "vendor identity: got only part of it, expected all of TRAMOLE_COMPANY, TRAMOLE_COPYRIGHT "
                      "and TRAMOLE_LICENSE_FILE or none; missing: ${vendor_missing}")
endif()
# What the packaging reads back: whether the build is branded, and the licence.
set(vendor_env "branded=${TRAMOLE_BRANDED}\n")
foreach(field company copyright license_file)
  string(TOUPPER "TRAMOLE_${field}" variable)
  string(REPLACE "'" "'\\''" quoted "${${variable}}")
  string(APPEND vendor_env "${field}='${quoted}'\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/vendor.env "${vendor_env}")
set(TRAMOLE_PRIVATE_BUILD "Built from a working tree with changes that are not committed")

# The build id (commit, "-dirty", or "unknown"), looked up at every build
# and kept in a header that changes only with it.
set(TRAMOLE_BUILD_ID_HEADER ${CMAKE_BINARY_DIR}/build_id.h)
add_custom_target(tramole_build_id
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${TRAMOLE_BUILD_ID_HEADER}
          -P ${CMAKE_CURRENT_LIST_DIR}/build_id.cmake
  BYPRODUCTS ${TRAMOLE_BUILD_ID_HEADER}
  COMMENT "Build id of the source tree"
  VERBATIM)

# PE TimeDateStamps derived from the content, as MSVC's /Brepro makes them:
# reproducible, and two versions never share a symbol-store key. lld does it
# itself; the binaries of GNU ld are stamped after the link.
if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
  set(TRAMOLE_PE_STAMP "")
else()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(TRAMOLE_PE_STAMP ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pe_file.py stamp)
endif()

# tramole_version_resource(TARGET DESCRIPTION text [COMPANY text] [COPYRIGHT text])
# Gives TARGET (a DLL or a program) a VERSIONINFO with FileVersion,
# ProductVersion, FileDescription, ProductName, OriginalFilename and
# InternalName, plus CompanyName and LegalCopyright when not empty. COMPANY
# and COPYRIGHT default to TRAMOLE_COMPANY and TRAMOLE_COPYRIGHT.
function(tramole_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;COMPANY;COPYRIGHT" "")
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "tramole_version_resource(${target}): DESCRIPTION is required")
  endif()
  if(NOT DEFINED arg_COMPANY)
    set(arg_COMPANY "${TRAMOLE_COMPANY}")
  endif()
  if(NOT DEFINED arg_COPYRIGHT)
    set(arg_COPYRIGHT "${TRAMOLE_COPYRIGHT}")
  endif()

  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(TRAMOLE_RC_FILETYPE VFT_DLL)
    if(NOT suffix)
      set(suffix ".dll")
    endif()
  else()
    set(TRAMOLE_RC_FILETYPE VFT_APP)
    if(NOT suffix)
      set(suffix ".exe")
    endif()
  endif()

  set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(TRAMOLE_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  # One call per field, so that a value may hold any character, ';' too.
  set(TRAMOLE_RC_VALUES "")
  _tramole_rc_value(CompanyName "${arg_COMPANY}")
  _tramole_rc_value(FileDescription "${arg_DESCRIPTION}")
  _tramole_rc_value(FileVersion "${version}")
  _tramole_rc_value(InternalName "${name}")
  _tramole_rc_value(LegalCopyright "${arg_COPYRIGHT}")
  _tramole_rc_value(OriginalFilename "${name}${suffix}")
  _tramole_rc_value(ProductName "${TRAMOLE_PRODUCT_NAME}")
  _tramole_rc_value(ProductVersion "${version}")
  _tramole_rc_value(SpecialBuild "${TRAMOLE_SPECIAL_BUILD}")
  # FILEFLAGS: VS_FF_PRIVATEBUILD (0x08) when dirty, VS_FF_SPECIALBUILD (0x20) when unbranded.
  if(TRAMOLE_SPECIAL_BUILD STREQUAL "")
    set(TRAMOLE_RC_FLAGS 0x00)
    set(TRAMOLE_RC_FLAGS_DIRTY 0x08)
  else()
    set(TRAMOLE_RC_FLAGS 0x20)
    set(TRAMOLE_RC_FLAGS_DIRTY 0x28)
  endif()
  string(REPLACE "\"" "\"\"" TRAMOLE_RC_PRIVATE_BUILD "${TRAMOLE_PRIVATE_BUILD}")

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TRAMOLE_BUILD_ID_HEADER})
  add_dependencies(${target} tramole_build_id)
  if(TRAMOLE_PE_STAMP)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${TRAMOLE_PE_STAMP} $<TARGET_FILE:${target}> VERBATIM)
  endif()

  # The binaries with a version resource are the ones we ship. With PDB
  # files lld keeps the DWARF that mingw's static runtime brings along; the
  # symbols are in the PDB, so it goes. The debug directory naming the PDB
  # stays as it was.
  if(TRAMOLE_PDB)
    find_program(TRAMOLE_STRIP NAMES llvm-strip-14 llvm-strip REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${TRAMOLE_STRIP} --strip-debug $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

# Appends VALUE "key", "value" to TRAMOLE_RC_VALUES of the caller; an empty
# value is left out.
function(_tramole_rc_value key value)
  if(NOT value STREQUAL "")
    # Resource-script strings: a backslash starts an escape, a quote is doubled.
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\"\"" value "${value}")
    string(APPEND TRAMOLE_RC_VALUES "      VALUE \"${key}\", \"${value}\\0\"\n")
    set(TRAMOLE_RC_VALUES "${TRAMOLE_RC_VALUES}" PARENT_SCOPE)
  endif()
endfunction()
