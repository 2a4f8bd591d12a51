# The Debian package of what `cmake --install` puts in place, made from a
# built tree without building again: cpack --config BUILD/CPackConfig.cmake
# (or `cmake --build BUILD --target package`). dpkg-shlibdeps finds the
# libraries the programs link; what they open at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvasaver)
set(CPACK_PACKAGE_VENDOR "KVA Screen Saver")
set(CPACK_PACKAGE_CONTACT "KVA Screen Saver developers <kvasaver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen-saver player that carries its show, and its authoring tool")
set(CPACK_PACKAGE_DESCRIPTION
    "kvamake builds screen savers from a folder of pictures and sounds or a show\n\
manifest: a native Linux saver (a hack for xscreensaver and XSecureLock, or a\n\
full-screen program for any desktop) or a 32-bit Windows .scr. The package\n\
carries both players, the man pages, shell completions and the guides.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kvasaver_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FluidSynth plays MIDI tunes and is opened only when a show has one; a
# General MIDI sound font gives it its instruments.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfluidsynth3, fluid-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, xsecurelock, xss-lock, swayidle")
# The Windows player is packaged when the Windows build beside this one has
# made it (KVAMAKE_WINDOWS_PLAYER_DIR); the package test checks it is there.
include(CPack)
