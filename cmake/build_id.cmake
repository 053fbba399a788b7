# Writes the build id of the source tree into a header for the version
# resources, rewriting it only when the id changed (so that a rebuild
# relinks only then). Run at every build:
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../build_id.h -P build_id.cmake
#
# The id is the commit's 12-digit abbreviated hash, with "-dirty" when the
# tree has uncommitted or untracked files, or "unknown" when SOURCE_DIR is
# not the top of a git checkout (an unpacked archive inside some other
# repository names that repository's commit, not ours).
set(id unknown)
set(dirty FALSE)
find_program(git_program git)
if(git_program)
  execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --show-toplevel
    RESULT_VARIABLE top_result OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_result EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(top_result EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
      RESULT_VARIABLE head_result OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # --no-optional-locks: a build must not take the index lock from the developer's git.
    execute_process(COMMAND ${git_program} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
      RESULT_VARIABLE status_result OUTPUT_VARIABLE status ERROR_QUIET)
    if(head_result EQUAL 0 AND status_result EQUAL 0)
      set(id ${head})
      if(NOT status STREQUAL "")
        set(id ${head}-dirty)
        set(dirty TRUE)
      endif()
    endif()
  endif()
endif()

set(text "// Written by cmake/build_id.cmake at build time.\n#define TRAMOLE_BUILD_ID \"${id}\\0\"\n")
if(dirty)
  string(APPEND text "#define TRAMOLE_BUILD_DIRTY 1\n")
endif()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
