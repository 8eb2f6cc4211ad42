# What `cmake --install` puts beside the program, and the Debian package that
# `cpack -G DEB` makes of it. The package's paths are the install's with the
# prefix /usr; tools/package-check builds, checks and tries it.
include(GNUInstallDirs)

install(TARGETS kaplor kaplor-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version notes (the .comment section), which strip and
# CPack's strip keep, are taken out of the installed programs.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy not found (apt-get install binutils)")
endif()
install(CODE "
  foreach(program kaplor kaplor-bridge)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"objcopy could not take .comment out of \${program}\")
    endif()
  endforeach()")

# The bridge's systemd unit, a template whose instance is the board's user,
# names the installed program by its absolute path, which is known only when
# installing: the package installs below /usr whatever prefix the build
# directory was configured with.
set(kaplor_unit ${CMAKE_BINARY_DIR}/systemd/kaplor-bridge@.service)
install(CODE "
  file(READ \"${CMAKE_SOURCE_DIR}/tools/kaplor-bridge@.service\" unit)
  string(REPLACE \"@CMAKE_INSTALL_FULL_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  string(REPLACE \"@KAPLOR_FULL_LIBEXEC_DIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kaplor\" unit \"\${unit}\")
  file(WRITE \"${kaplor_unit}\" \"\${unit}\")")
install(FILES ${kaplor_unit} DESTINATION lib/systemd/system)
# The unit's settings: an example beside the program for any prefix, and in
# the package (whose prefix is /usr) the file the unit reads,
# /etc/default/kaplor-bridge, a conffile (debian/conffiles).
install(FILES tools/kaplor-bridge.default DESTINATION ${CMAKE_INSTALL_DATADIR}/kaplor)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/tools/kaplor-bridge.default\" DESTINATION /etc/default
         RENAME kaplor-bridge)
  endif()")

# Manual pages and the changelog go in compressed, as Debian's policy asks
# and man reads them anywhere; -n keeps the name and time out, so that the
# bytes depend on the text alone.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(kaplor_compressed source compressed)
  get_filename_component(directory ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()

# The pages and the changelog's newest entry carry the project's version,
# filled in here (@PROJECT_VERSION@ in the sources).
set(kaplor_compressed_pages)
foreach(page kaplor.1 kaplor-bridge.1)
  configure_file(doc/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  kaplor_compressed(${CMAKE_BINARY_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND kaplor_compressed_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${kaplor_compressed_pages})
install(FILES ${kaplor_compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The command processors a sysop points COMSPEC at: the one that runs WCFILE
# in DOSBox, and the one that only shows what WCFILE would be given, for a
# dry run on a real board. Not on PATH: only kaplor starts them.
set(KAPLOR_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kaplor)
install(PROGRAMS tools/dosbox-comspec sample/show-wcfile DESTINATION ${KAPLOR_LIBEXEC_DIR})
# What the bridge's unit starts: the bridge with the settings of its board.
install(PROGRAMS tools/bridge-instance DESTINATION ${KAPLOR_LIBEXEC_DIR})

install(FILES debian/copyright doc/bridge-protocol.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
set(kaplor_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
kaplor_compressed(${CMAKE_BINARY_DIR}/debian/changelog ${kaplor_changelog})
add_custom_target(changelog ALL DEPENDS ${kaplor_changelog})
install(FILES ${kaplor_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What a sysop upgrading from 1.0 should know (the unit's new name).
set(kaplor_news ${CMAKE_BINARY_DIR}/NEWS.Debian.gz)
kaplor_compressed(${CMAKE_SOURCE_DIR}/debian/NEWS ${kaplor_news})
add_custom_target(news ALL DEPENDS ${kaplor_news})
install(FILES ${kaplor_news} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_PACKAGE_NAME kaplor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kaplor maintainers <maintainers@users.noreply.c-seed-93937901.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GIF comment inserter for WildCat 3.5x bulletin boards")
# CPack puts the summary first and indents these lines itself; the empty
# line becomes the " ." of a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kaplor walks the file areas of a WildCat 3.5x board (FILEAREA.DAT), reads
the size and the comment of each GIF picture, writes a description listing
and hands it to the board's importer WCFILE through a command processor.

The package holds kaplor, kaplor-bridge with its systemd unit (for boards
whose DOS in DOSBox calls KAPLOR.COM), KAPLOR.COM itself for the board's
drive, and a command processor that runs WCFILE in a headless DOSBox.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The DOSBox command processor and KAPLOR.COM need DOSBox; kaplor alone, on a
# board whose WCFILE runs otherwise, does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dosbox)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# What Debian's systemd helpers would add to the package: reload, restart
# on upgrade, stop on removal (a template has no instance to enable); and the
# settings file as a conffile, kept on upgrade and removed on purge. The
# upgrade from 1.0 takes over the sysop's hand-made settings file and 1.0's
# unit (debian/preinst, debian/postinst).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/debian/preinst;${CMAKE_SOURCE_DIR}/debian/postinst;${CMAKE_SOURCE_DIR}/debian/prerm;${CMAKE_SOURCE_DIR}/debian/postrm;${CMAKE_SOURCE_DIR}/debian/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# lintian (with --info --pedantic) finds nothing but the notes overridden
# in debian/lintian-overrides, each with its reason there.
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kaplor)
set(CPACK_GENERATOR DEB)
include(CPack)
