# The Debian package as a distribution would judge it. One script, run once per STEP:
#   build     cpack -G DEB into WORK, the package unpacked into WORK/root
#   lintian   lintian on the package and its -dbgsym: no error, no warning
#   metainfo  appstreamcli validate on the AppStream metadata
#   desktop   desktop-file-validate on the desktop entry
#   manuals   mandoc -T lint and man --warnings on both manual pages, and every option of
#             the demo server's --help in its manual
#   unit      systemd-analyze verify on the demo server's unit
# cmake -DSTEP=... -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -D<TOOL>=... -P CheckPackage.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(root ${WORK}/root)
file(GLOB debs ${WORK}/halvorn_*.deb)
file(GLOB ddebs ${WORK}/halvorn-dbgsym_*.ddeb)

if(STEP STREQUAL "build")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  run("cpack -G DEB" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK})
  file(GLOB debs ${WORK}/halvorn_*.deb)
  file(GLOB ddebs ${WORK}/halvorn-dbgsym_*.ddeb)
  list(LENGTH debs deb_count)
  list(LENGTH ddebs ddeb_count)
  if(NOT deb_count EQUAL 1 OR NOT ddeb_count EQUAL 1)
    message(FATAL_ERROR "expected one package and one -dbgsym package: ${debs} ${ddebs}")
  endif()
  run("dpkg-deb -x" ${DPKG_DEB} -x ${debs} ${root})
  message(STATUS "built: ${debs} ${ddebs}")

elseif(STEP STREQUAL "lintian")
  # Every hint of warning level or above fails, and so do the ones lintian would cut off.
  run("lintian" ${LINTIAN} --fail-on error,warning --no-tag-display-limit ${debs} ${ddebs})
  if(run_output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian:\n${run_output}")
  endif()
  message(STATUS "lintian: ${run_output}")

elseif(STEP STREQUAL "metainfo")
  file(GLOB metainfo ${root}/usr/share/metainfo/*.metainfo.xml)
  if(NOT metainfo)
    message(FATAL_ERROR "no AppStream metadata in the package")
  endif()
  # --no-net: the screenshot's address is checked for its form, not fetched.
  run("appstreamcli validate" ${APPSTREAMCLI} validate --no-net ${metainfo})
  message(STATUS "${run_output}")

elseif(STEP STREQUAL "desktop")
  run("desktop-file-validate" ${DESKTOP_FILE_VALIDATE}
    ${root}/usr/share/applications/halvorn.desktop)
  if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${run_output}")
  endif()

elseif(STEP STREQUAL "manuals")
  foreach(page halvorn halvorn-demo-server)
    set(file ${root}/usr/share/man/man1/${page}.1.gz)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "no manual page ${page}(1) in the package")
    endif()
    run("mandoc -T lint ${page}.1" ${MANDOC} -T lint ${file})
    if(NOT run_output STREQUAL "")
      message(FATAL_ERROR "mandoc -T lint ${page}.1:\n${run_output}")
    endif()
    # As lintian reads it: any message of groff's fails.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
        ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${file}
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE out)
    if(NOT result EQUAL 0 OR NOT out STREQUAL "")
      message(FATAL_ERROR "man --warnings ${page}.1 (${result}):\n${out}")
    endif()
  endforeach()

  # Every option the demo server lists is described in its manual, and every key of the
  # terminal's configuration in the terminal's.
  run("halvorn-demo-server --help" ${root}/usr/bin/halvorn-demo-server --help)
  string(REGEX MATCHALL "--[a-z][a-z-]*" options "${run_output}")
  list(REMOVE_DUPLICATES options)
  file(READ ${SOURCE_DIR}/packaging/halvorn-demo-server.1 manual)
  string(REPLACE "\\-" "-" manual "${manual}")
  foreach(option IN LISTS options)
    if(NOT manual MATCHES "(^|[^a-z-])${option}([^a-z-]|$)")
      message(FATAL_ERROR "halvorn-demo-server(1) does not describe ${option}")
    endif()
  endforeach()
  file(READ ${SOURCE_DIR}/packaging/halvorn.1 manual)
  string(REPLACE "\\-" "-" manual "${manual}")
  foreach(word [TradeSrv] [ClientID] [Lock] [TLS] " IP" " PORT" ISRECORD CLIENTID IDLE_MINUTES
      CIPHER_LIBRARY ENABLED SERVER_NAME CA_FILE PIN_SHA256
      --config --check-connection --help --version XDG_CONFIG_HOME XDG_CONFIG_DIRS /etc/xdg/halvorn/ClientConfig.ini)
    string(FIND "${manual}" "${word}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "halvorn(1) does not mention ${word}")
    endif()
  endforeach()

elseif(STEP STREQUAL "unit")
  set(unit ${root}/usr/lib/systemd/system/halvorn-demo-server.service)
  if(NOT EXISTS ${unit})
    message(FATAL_ERROR "no systemd unit in the package")
  endif()
  file(STRINGS ${unit} exec REGEX "^ExecStart=")
  if(NOT exec STREQUAL "ExecStart=/usr/bin/halvorn-demo-server --listen 127.0.0.1 --port 8000 --book-if-present /etc/halvorn/demo_book.json")
    message(FATAL_ERROR "the unit does not start the server on loopback with the firm's book: ${exec}")
  endif()
  # Verified as the package has it, its command being the unpacked package's own program
  # (systemd-analyze checks that the command can be run and the manual is there).
  file(READ ${unit} text)
  string(REPLACE "/usr/bin/halvorn-demo-server" "${root}/usr/bin/halvorn-demo-server" text
    "${text}")
  file(WRITE ${WORK}/verify/halvorn-demo-server.service "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SYSTEMD_LOG_LEVEL=notice
      MANPATH=${root}/usr/share/man
      ${SYSTEMD_ANALYZE} verify ${WORK}/verify/halvorn-demo-server.service
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify (${result}):\n${out}")
  endif()

else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
