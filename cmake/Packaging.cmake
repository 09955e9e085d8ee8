# Install rules and the two Debian packages, quizdor (the game) and quizdor-server.
# `make deb` runs CPack on the release preset; tests/packaging checks what it makes.
#
# Paths inside the packages are those of a Debian system (/usr, /etc, /lib/systemd), so
# files that name other installed files are written at install time, from the prefix
# the install really uses (CPack installs with CMAKE_INSTALL_PREFIX=/usr).

set(QUIZDOR_RELEASE_DATE "2026-12-24" CACHE STRING "Date of this version, for the AppStream release")
set(QUIZDOR_SCREENSHOT_URL "https://www.quizdor.ro/screenshots" CACHE STRING
    "Where the AppStream metainfo's screenshots (docs/screenshot-*.png) are published")
set(QUIZDOR_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the server's systemd unit goes")

set(_pkg_src "${CMAKE_SOURCE_DIR}/packaging")
set(_pkg_out "${CMAKE_BINARY_DIR}/packaging")
set(_app_id "ro.quizdor.Quizdor")
set(QUIZDOR_ICON_SIZES 16 22 24 32 48 64 128 256)

find_program(QUIZDOR_HELP2MAN help2man)
# ImageMagick's own program, even when something else called convert comes first on PATH.
find_program(QUIZDOR_CONVERT NAMES convert-im6.q16 convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUIZDOR_CONVERT NAMES convert-im6.q16 convert magick)
find_program(QUIZDOR_GZIP gzip)

# Man pages from each command's own --help.
function(quizdor_man_page target section summary include)
  set(page "${_pkg_out}/man/${target}.${section}")
  add_custom_command(OUTPUT "${page}.gz"
    # The pages hold Romanian text: without a UTF-8 locale help2man writes "??" for it.
    COMMAND "${QUIZDOR_HELP2MAN}" --locale=C.UTF-8 --no-info --section=${section} "--name=${summary}"
            "--include=${include}" "--output=${page}" "$<TARGET_FILE:${target}>"
    COMMAND "${QUIZDOR_GZIP}" -9nf "${page}"
    DEPENDS ${target} "${include}"
    COMMENT "Writing the man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}"
          COMPONENT ${ARGN})
endfunction()

if(NOT QUIZDOR_HELP2MAN OR NOT QUIZDOR_GZIP)
  message(WARNING "help2man or gzip is missing: no man pages (scripts/install-deps.sh adds them)")
endif()

if(TARGET quizdor)
  install(TARGETS quizdor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT game)
  install(DIRECTORY "${QUIZDOR_DATA_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/quizdor"
          COMPONENT game PATTERN fonts EXCLUDE)
  # The fonts are Debian's DejaVu: the package links to fonts-dejavu-core's copies rather
  # than carrying its own; an install elsewhere copies ours.
  file(GLOB _fonts RELATIVE "${QUIZDOR_DATA_DIR}/fonts" "${QUIZDOR_DATA_DIR}/fonts/*.ttf")
  install(CODE "
    set(fonts \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/quizdor/fonts\")
    file(MAKE_DIRECTORY \"\${fonts}\")
    foreach(font ${_fonts})
      file(REMOVE \"\${fonts}/\${font}\")
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        file(CREATE_LINK \"../../fonts/truetype/dejavu/\${font}\" \"\${fonts}/\${font}\" SYMBOLIC)
      else()
        file(COPY \"${QUIZDOR_DATA_DIR}/fonts/\${font}\" DESTINATION \"\${fonts}\")
      endif()
    endforeach()
  " COMPONENT game)

  install(FILES "${_pkg_src}/${_app_id}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT game)
  install(FILES "${_pkg_src}/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/quizdor"
          COMPONENT game)
  configure_file("${_pkg_src}/${_app_id}.metainfo.xml.in" "${_pkg_out}/${_app_id}.metainfo.xml"
                 @ONLY)
  install(FILES "${_pkg_out}/${_app_id}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT game)

  if(QUIZDOR_CONVERT)
    set(_icon_outputs)
    foreach(size IN LISTS QUIZDOR_ICON_SIZES)
      list(APPEND _icon_outputs "${_pkg_out}/icons/${size}x${size}/apps/quizdor.png")
    endforeach()
    add_custom_command(OUTPUT ${_icon_outputs}
      COMMAND "${_pkg_src}/make-icons.sh" "${QUIZDOR_CONVERT}" "${QUIZDOR_DATA_DIR}/sprites/ui"
              "${_pkg_out}/icons" ${QUIZDOR_ICON_SIZES}
      DEPENDS "${_pkg_src}/make-icons.sh" "${QUIZDOR_DATA_DIR}/sprites/ui/bg.png"
              "${QUIZDOR_DATA_DIR}/sprites/ui/panel.png" "${QUIZDOR_DATA_DIR}/sprites/ui/neuron.png"
      COMMENT "Making the game's icons"
      VERBATIM)
    add_custom_target(quizdor_icons ALL DEPENDS ${_icon_outputs})
    install(DIRECTORY "${_pkg_out}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
            COMPONENT game)
  else()
    message(WARNING "ImageMagick is missing: no icons (scripts/install-deps.sh adds it)")
  endif()

  if(QUIZDOR_HELP2MAN AND QUIZDOR_GZIP)
    quizdor_man_page(quizdor 6 "Romanian multiple-choice trivia game" "${_pkg_src}/quizdor.h2m"
                     game)
  endif()
endif()

if(TARGET quizdor-server)
  # server/ makes the target; its --version comes from project() as the game's does.
  target_compile_definitions(quizdor-server PRIVATE QUIZDOR_VERSION="${PROJECT_VERSION}")
  install(TARGETS quizdor-server RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT server)
  # The bank the server draws every game's questions from (its --bank default).
  install(DIRECTORY "${QUIZDOR_DATA_DIR}/questions/"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/quizdor-server/questions" COMPONENT server)
  install(CODE "
    set(QUIZDOR_SERVER_EXE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quizdor-server\")
    configure_file(\"${_pkg_src}/quizdor-server.service.in\"
                   \"${_pkg_out}/quizdor-server.service\" @ONLY)
  " COMPONENT server)
  install(FILES "${_pkg_out}/quizdor-server.service" DESTINATION "${QUIZDOR_SYSTEMD_UNIT_DIR}"
          COMPONENT server)
  # The moderation console's page, found beside the executable (../share/quizdor-server).
  install(FILES "${CMAKE_SOURCE_DIR}/server/admin/index.html" "${CMAKE_SOURCE_DIR}/server/admin/admin.js"
          "${CMAKE_SOURCE_DIR}/server/admin/admin.css"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/quizdor-server/admin" COMPONENT server)
  install(FILES "${_pkg_src}/quizdor-server.default" DESTINATION /etc/default
          RENAME quizdor-server COMPONENT server)
  install(FILES "${_pkg_src}/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/quizdor-server"
          COMPONENT server)
  if(QUIZDOR_HELP2MAN AND QUIZDOR_GZIP)
    quizdor_man_page(quizdor-server 1 "Quizdor online back end" "${_pkg_src}/quizdor-server.h2m"
                     server)
  endif()
endif()

# CPack: one DEB per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quizdor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quizdor")
set(CPACK_PACKAGE_CONTACT "Quizdor <${QUIZDOR_FEEDBACK_ADDRESS}>")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
# Absolute destinations (/etc/default, the unit) need DESTDIR staging under /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(TARGET quizdor)
  list(APPEND CPACK_COMPONENTS_ALL game)
endif()
if(TARGET quizdor-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries' packages (SDL2 and its parts, curl, SQLite, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME quizdor)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# SDL_mixer (when the sound opens) and libcurl (when the network starts) are loaded at run
# time, so dpkg-shlibdeps does not see them.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core, libsdl2-mixer-2.0-0, libcurl4")
# The game's default server address is where the server package listens.
set(CPACK_DEBIAN_GAME_PACKAGE_SUGGESTS quizdor-server)
set(CPACK_COMPONENT_GAME_DESCRIPTION "Romanian multiple-choice trivia game
Pick a letter from A to D, confirm it and collect neurons: seventeen categories of
fact-checked questions in Romanian, an optional countdown, two lifelines (50:50 and
pass), streak bonuses, achievements and a form to propose questions.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quizdor-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# libjs-chart.js: the moderation console (/admin) loads its charts from Debian's copy.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libjs-chart.js")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${_pkg_src}/debian/conffiles;${_pkg_src}/debian/postinst;${_pkg_src}/debian/prerm;${_pkg_src}/debian/postrm")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Online back end of the Quizdor trivia game
The server behind Quizdor's online mode: callable functions, live game streams,
device tokens and the moderation queue of questions proposed by players. Runs as a
systemd service with an SQLite store in /var/lib/quizdor-server, or on PostgreSQL.")

include(CPack)

if(QUIZDOR_TESTS)
  add_subdirectory("${CMAKE_SOURCE_DIR}/tests/packaging" "${CMAKE_BINARY_DIR}/tests/packaging")
endif()
