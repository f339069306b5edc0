# Installation and the Debian package: the programs, their manual pages, the desktop entry, the AppStream
# metainfo and the hicolor icons, in the places the desktop and the package manager look for them.
#   cmake --install build [--prefix DIR]      cpack -G DEB --config build/CPackConfig.cmake
include(GNUInstallDirs)

set(KELVORA_APP_ID com.qix_instruments.Kelvora)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
# Debian keeps a package's documents under its package name, not the project's.
set(KELVORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kelvora)

set(programs kelvora)
if(TARGET kelvora-cli)
    list(APPEND programs kelvora-cli)
endif()
# The programs link only their own static libraries and the system's: no search path of their own.
set_target_properties(${programs} PROPERTIES INSTALL_RPATH "")
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging_dir}/${KELVORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${KELVORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${packaging_dir}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${packaging_dir}/debian/copyright DESTINATION ${KELVORA_DOC_DIR})

# Manual pages go out compressed, as Debian wants them; gzip -n keeps the package reproducible.
set(man_pages)
configure_file(${packaging_dir}/kelvora.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/kelvora.1 @ONLY)
list(APPEND man_pages ${CMAKE_CURRENT_BINARY_DIR}/man/kelvora.1)
if(TARGET kelvora-cli AND EXISTS ${PROJECT_SOURCE_DIR}/docs/kelvora-cli.1)
    list(APPEND man_pages ${PROJECT_SOURCE_DIR}/docs/kelvora-cli.1)
endif()
set(compressed_pages)
foreach(page IN LISTS man_pages)
    get_filename_component(page_name ${page} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/compressed/${page_name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
        COMMAND gzip -9 -n -f ${copy}
        DEPENDS ${page}
        COMMENT "Compressing the manual page ${page_name}"
        VERBATIM)
    set(compressed ${copy}.gz)
    list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(kelvora_man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VENDOR "QIX Instruments")
set(CPACK_PACKAGE_CONTACT "QIX Instruments Support <support@qix-instruments.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find, configure and update MIRAvox network instruments")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kelvora finds the network-attached instruments of MIRAvox on the local\n"
    "network: power supplies (also behind serial bridges), beamline instruments,\n"
    "current transducers, MicroTCA boards and the Pinwell test tool. It lists them\n"
    "with their model, serial number, firmware and network settings, changes their\n"
    "network configuration one at a time or all at once, and updates their firmware\n"
    "in batches, with a log.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://download.qix-instruments.com/kelvora/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening a device's web page goes through xdg-open; native Wayland windows need Qt's Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(KELVORA_BUILD_TESTS)
    add_subdirectory(tests/install)
endif()
