# Fails when a library source includes a header by a relative path ("../..." or "./..."),
# which would step around the per-layer include roots. Run as part of the build.
# -DSOURCE_DIR=<src> -DSTAMP=<file>
file(GLOB_RECURSE files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.")
  if(lines)
    list(APPEND bad "${f}: ${lines}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "Relative includes step around the layer include roots:\n${text}")
endif()
file(TOUCH "${STAMP}")
