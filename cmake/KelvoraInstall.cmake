# Installation and the Debian package: the programs, their manual pages, the desktop entry, the AppStream
# metainfo and the hicolor icons, in the places the desktop and the package manager look for them.
#   cmake --install build [--prefix DIR]      cpack -G DEB --config build/CPackConfig.cmake
include(GNUInstallDirs)

set(KELVORA_APP_ID com.qix_instruments.Kelvora)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
# Debian keeps a package's documents under its package name, not the project's.
set(KELVORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kelvora)
set(KELVORA_MAINTAINER "QIX Instruments Support <support@qix-instruments.com>")

set(programs kelvora kelvora-cli)
# The programs link only their own static libraries and the system's: no search path of their own.
set_target_properties(${programs} PROPERTIES INSTALL_RPATH "")
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging_dir}/${KELVORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${KELVORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${packaging_dir}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${packaging_dir}/debian/copyright DESTINATION ${KELVORA_DOC_DIR})

# An example systemd service and timer that leave a scan for node_exporter's textfile collector every minute. The
# service names kelvora-cli where the installation puts it, which only the install step knows (/usr for the package).
install(FILES ${packaging_dir}/examples/kelvora-metrics.timer DESTINATION ${KELVORA_DOC_DIR}/examples)
install(CODE "
    set(KELVORA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELVORA_DOC_DIR}/examples/kelvora-metrics.service\")
    message(STATUS \"Installing: \${service}\")
    configure_file(\"${packaging_dir}/examples/kelvora-metrics.service.in\" \"\${service}\" @ONLY)
")

# The package's changelog, in Debian's format, made from the changelog the program shows (newest release first):
# each release's "### Kind" sections become "* Kind: text" items wrapped at 79 columns.
function(kelvora_write_debian_changelog markdown output maintainer)
    file(READ ${markdown} text)
    # CMake lists split at semicolons: keep the changelog's own out of the way.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(debian "")
    set(open_release "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## \\[([^]]+)\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
            if(open_release)
                string(APPEND debian "\n${open_release}\n")
            endif()
            set(version ${CMAKE_MATCH_1})
            set(year ${CMAKE_MATCH_2})
            math(EXPR month "1${CMAKE_MATCH_3} - 100")
            math(EXPR day "1${CMAKE_MATCH_4} - 100")
            math(EXPR month_index "${month} - 1")
            # Sakamoto's day of the week; 0 is Sunday.
            set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
            list(GET offsets ${month_index} offset)
            set(y ${year})
            if(month LESS 3)
                math(EXPR y "${year} - 1")
            endif()
            math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
            set(weekdays Sun Mon Tue Wed Thu Fri Sat)
            set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
            list(GET weekdays ${weekday} weekday_name)
            list(GET months ${month_index} month_name)
            string(APPEND debian "kelvora (${version}) stable; urgency=medium\n\n")
            set(date "${weekday_name}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000")
            set(open_release " -- ${maintainer}  ${date}\n")
            set(kind "")
        elseif(line MATCHES "^### (.+)")
            set(kind "${CMAKE_MATCH_1}: ")
        elseif(open_release AND line MATCHES "^( *)- (.+)")
            string(LENGTH "${CMAKE_MATCH_1}" depth)
            set(words "${CMAKE_MATCH_2}")
            if(depth EQUAL 0)
                set(item "  * ${kind}")
                set(indent "    ")
            else()
                set(item "    - ")
                set(indent "      ")
            endif()
            string(REGEX MATCHALL "[^ ]+" words "${words}")
            set(row "${item}")
            set(row_has_word FALSE)
            foreach(word IN LISTS words)
                string(LENGTH "${row} ${word}" width)
                if(row_has_word AND width GREATER 79)
                    string(APPEND debian "${row}\n")
                    set(row "${indent}${word}")
                elseif(row_has_word)
                    set(row "${row} ${word}")
                else()
                    set(row "${row}${word}")
                endif()
                set(row_has_word TRUE)
            endforeach()
            string(APPEND debian "${row}\n")
        endif()
    endforeach()
    if(open_release)
        string(APPEND debian "\n${open_release}")
    endif()
    string(REPLACE "<semicolon>" ";" debian "${debian}")
    file(WRITE ${output} "${debian}")
endfunction()

# Manual pages and the changelog go out compressed, as Debian wants them; gzip -n keeps the package reproducible.
set(compressed_files)
function(kelvora_compress file destination)
    get_filename_component(name ${file} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/packaging/compressed/${destination}/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
        COMMAND gzip -9 -n -f ${copy}
        DEPENDS ${file}
        COMMENT "Compressing ${name}"
        VERBATIM)
    install(FILES ${copy}.gz DESTINATION ${destination})
    set(compressed_files ${compressed_files} ${copy}.gz PARENT_SCOPE)
endfunction()

configure_file(${packaging_dir}/kelvora.1.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/kelvora.1 @ONLY)
kelvora_compress(${CMAKE_CURRENT_BINARY_DIR}/packaging/kelvora.1 ${CMAKE_INSTALL_MANDIR}/man1)
kelvora_compress(${PROJECT_SOURCE_DIR}/docs/kelvora-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)

set(KELVORA_CHANGELOG ${PROJECT_SOURCE_DIR}/resources/changelog_public.md)
if(NOT EXISTS ${KELVORA_CHANGELOG})
    message(FATAL_ERROR "The changelog ${KELVORA_CHANGELOG} is gone: say in cmake/KelvoraInstall.cmake where it is")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELVORA_CHANGELOG})
kelvora_write_debian_changelog(${KELVORA_CHANGELOG} ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
    "${KELVORA_MAINTAINER}")
kelvora_compress(${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog ${KELVORA_DOC_DIR})
add_custom_target(kelvora_compressed_files ALL DEPENDS ${compressed_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VENDOR "QIX Instruments")
set(CPACK_PACKAGE_CONTACT "${KELVORA_MAINTAINER}")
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
