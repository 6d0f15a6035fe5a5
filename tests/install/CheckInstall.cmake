# cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_FILE_VALIDATE=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/halvorn
  bin/halvorn-demo-server
  include/halvorn/halvorn_cipher.h
  lib/halvorn/modules/libhalvorn-cipher-3des.so
  lib/halvorn/modules/libhalvorn-tls.so
  lib/systemd/system/halvorn-demo-server.service
  share/applications/halvorn.desktop
  share/doc/halvorn/changelog.gz
  share/doc/halvorn/copyright
  share/doc/halvorn/examples/xtea_cipher.c
  share/icons/hicolor/scalable/apps/halvorn.svg
  share/man/man1/halvorn-demo-server.1.gz
  share/man/man1/halvorn.1.gz
  share/metainfo/example.halvorn.Halvorn.metainfo.xml)
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program bin/halvorn bin/halvorn-demo-server)
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PREFIX}/${program}
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
  if(unresolved)
    message(FATAL_ERROR "${program} needs libraries that are not found: ${unresolved}")
  endif()
endforeach()

# The installed terminal finds its bundled cipher beside itself, wherever it is installed.
set(check_config ${PREFIX}-check.ini)
file(WRITE ${check_config} "[TradeSrv]\nIP = 127.0.0.1\nPORT = 1\n")
execute_process(COMMAND ${PREFIX}/bin/halvorn --config ${check_config} --check-connection
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE ${check_config})
if(NOT out MATCHES "\\[ ok \\] cipher library \\(bundled\\): ${PREFIX}/bin/\\.\\./lib/halvorn/modules/libhalvorn-cipher-3des\\.so"
    OR NOT out MATCHES "\\[ ok \\] test block")
  message(FATAL_ERROR "the installed terminal does not find its cipher library:\n${out}")
endif()

execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/halvorn.desktop
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()

# The unit starts the server where this install put it.
file(STRINGS ${PREFIX}/lib/systemd/system/halvorn-demo-server.service exec REGEX "^ExecStart=")
if(NOT exec MATCHES "^ExecStart=${PREFIX}/bin/halvorn-demo-server ")
  message(FATAL_ERROR "the unit does not start the installed server: ${exec}")
endif()

# Only what the list says is installed.
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files differ from the list: ${installed}")
endif()
message(STATUS "installed: ${installed}")
