# Run by `cmake --install`: writes the desktop entry with the program's installed path, so that
# the entry starts the program wherever it went (`--prefix`, ~/.local by default), also from a
# launcher whose PATH lacks the folder. A path with blanks is quoted, as desktop entries want.
if(IS_ABSOLUTE "${ONDREL_BINDIR}")
  set(ONDREL_INSTALLED_BINARY "${ONDREL_BINDIR}/ondrel")
else()
  set(ONDREL_INSTALLED_BINARY "${CMAKE_INSTALL_PREFIX}/${ONDREL_BINDIR}/ondrel")
endif()
if(ONDREL_INSTALLED_BINARY MATCHES "[ \t]")
  set(ONDREL_INSTALLED_BINARY "\"${ONDREL_INSTALLED_BINARY}\"")
endif()
configure_file("${ONDREL_DESKTOP_TEMPLATE}" "${ONDREL_DESKTOP_ENTRY}" @ONLY)
