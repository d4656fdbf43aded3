# Fails when a file of the application (src/app) reaches the desktop other than through the
# platform interfaces: an X11 or xcb header, a header of the Linux implementations, or Qt's way
# into the X11 connection. Those belong in src/platform/linux.
#
#   cmake -DAPP_DIR=<src/app> -P CheckPlatformSeam.cmake
if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "APP_DIR must name the application's source folder (got '${APP_DIR}')")
endif()

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${APP_DIR}/*.h" "${APP_DIR}/*.hpp" "${APP_DIR}/*.cpp" "${APP_DIR}/*.cc")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "#[ \t]*include[ \t]*[<\"](xcb/|X11/|linux/)|QX11Application")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name "${APP_DIR}" "${source}")
    string(STRIP "${line}" line)
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${APP_DIR}")
endif()
if(found)
  message(FATAL_ERROR "src/app reaches X11 or the Linux implementations directly; go through a "
                      "platform interface (src/platform/*.h) instead:\n${found}")
endif()
message(STATUS "${count} files of src/app use the platform interfaces only")
