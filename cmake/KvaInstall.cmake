# What `cmake --install` puts where (Linux): kvamake on the PATH, the players
# where kvamake looks for them (PREFIX/libexec/kvasaver), man pages made from
# their scdoc sources, and completion scripts that kvamake prints from its own
# command line.
include(GNUInstallDirs)

install(TARGETS kvamake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kvasaver RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kvasaver)
# The Windows player, when the Windows build beside this one has made it.
install(FILES ${KVAMAKE_WINDOWS_PLAYER_DIR}/kvasaver.scr
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kvasaver OPTIONAL)
# The licence of our code and the list of the libraries the binaries link.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides beside them: the manifest's keys, the applet language, the show
# file and the architecture, which --help and the man pages point at, and
# the README.
file(GLOB kva_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${kva_docs} ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(kva_completions ${CMAKE_BINARY_DIR}/completions)
add_custom_command(
  OUTPUT ${kva_completions}/kvamake ${kva_completions}/_kvamake ${kva_completions}/kvamake.fish
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kva_completions}
  COMMAND sh -c "\"$1\" completions bash > \"$2\"/kvamake && \"$1\" completions zsh > \"$2\"/_kvamake && \"$1\" completions fish > \"$2\"/kvamake.fish"
          sh $<TARGET_FILE:kvamake> ${kva_completions}
  DEPENDS kvamake
  COMMENT "Writing the shell completions of kvamake"
  VERBATIM)
add_custom_target(completions ALL DEPENDS ${kva_completions}/kvamake)
install(FILES ${kva_completions}/kvamake DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${kva_completions}/_kvamake DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${kva_completions}/kvamake.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# Man pages: docs/man/NAME.SECTION.scd becomes NAME.SECTION (roff).
find_program(SCDOC scdoc)
file(GLOB kva_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.scd)
if(SCDOC)
  set(kva_man_pages)
  foreach(src ${kva_man_sources})
    get_filename_component(page ${src} NAME_WLE)  # kvamake.1
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    set(out ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" sh ${SCDOC} ${src} ${out}
      DEPENDS ${src}
      COMMENT "Writing the man page ${page}"
      VERBATIM)
    list(APPEND kva_man_pages ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${kva_man_pages})
else()
  message(STATUS "scdoc not found: the man pages are not made (Debian package scdoc)")
endif()

include(cmake/KvaPackage.cmake)
