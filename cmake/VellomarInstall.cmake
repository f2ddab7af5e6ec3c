# Where `cmake --install` (and the Debian package) puts the deliverables, in the places a
# Debian system keeps such things:
#   bin/                 the programs people start
#   lib/vellomar/        the services, the printing helpers and every library and plug-in
#   lib/cups/backend/    the print server's backend (and lib/cups/filter/ the queue's filter)
#   share/…              the queue's PPD, the desktop entry and its icon
#   share/vellomar/units the two services' units
# Programs find their libraries through run paths relative to their own place, and their
# neighbours relative to their own location (platform::neighbour, prn::Library), so an
# installed copy needs none of the VL_* folder variables.
set(VL_INSTALL_LIB_DIR lib/vellomar)
set(VL_INSTALL_BACKEND_DIR lib/cups/backend)
set(VL_INSTALL_UNIT_DIR share/vellomar/units)

set(VL_INSTALL_DESKTOP_PROGRAMS VLPreview VLDbAdmin)
if(TARGET VLWatch)
  list(APPEND VL_INSTALL_DESKTOP_PROGRAMS VLWatch)
endif()
set(VL_INSTALL_LIB_PROGRAMS VLDBServer VLService VLStarter vl_cups_queue vl_session_agent vl_docevent)
set(VL_INSTALL_LIBRARIES VLShared VLServiceLib VLDB VLBIDLL VLPrnProc VLPrnRndDrv)

set_target_properties(${VL_INSTALL_DESKTOP_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${VL_INSTALL_LIB_DIR}")
set_target_properties(${VL_INSTALL_LIB_PROGRAMS} ${VL_INSTALL_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(vellomar vellomar-texttopdf PROPERTIES INSTALL_RPATH "$ORIGIN/../../vellomar")

install(TARGETS ${VL_INSTALL_DESKTOP_PROGRAMS} RUNTIME DESTINATION bin)
install(TARGETS ${VL_INSTALL_LIB_PROGRAMS} RUNTIME DESTINATION ${VL_INSTALL_LIB_DIR})
install(TARGETS ${VL_INSTALL_LIBRARIES} LIBRARY DESTINATION ${VL_INSTALL_LIB_DIR} NAMELINK_SKIP)
# The printing side loads the capture library by its entry name.
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:VLBIDLL>
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VL_INSTALL_LIB_DIR}/VLAPINT.DLL\")")
# cupsd runs a backend that only its owner may run as root, and so it prints as the job's user.
install(TARGETS vellomar RUNTIME DESTINATION ${VL_INSTALL_BACKEND_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# The queue's filter for plain text, run by cupsd as its own user.
install(TARGETS vellomar-texttopdf RUNTIME DESTINATION lib/cups/filter)
install(FILES ${PROJECT_SOURCE_DIR}/printer/cups/vellomar.ppd DESTINATION share/ppd/vellomar)
install(FILES ${PROJECT_SOURCE_DIR}/preview/app/resources/vlpreview.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/preview/app/resources/vlpreview.png
  DESTINATION share/icons/hicolor/256x256/apps)

# The units carry the text the services' own install switch writes for this place; the
# prefix is the one of the install (cmake --install --prefix, the package's /usr). They wait
# in share/vellomar/units: the package's configure step puts them where the switch puts its
# own (/etc/systemd/system, under the names systemd gives the services), so the switch's
# uninstall and status work on them, and a package cannot carry the backslash of
# "Vellomar\x20Service.service" in a file name.
foreach(unit VellomarDB Vellomar-Service)
  install(CODE "set(VL_INSTALLED_LIB_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${VL_INSTALL_LIB_DIR}\")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/units/${unit}.service.in ${PROJECT_BINARY_DIR}/units/${unit}.service @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/units/${unit}.service DESTINATION ${VL_INSTALL_UNIT_DIR})
endforeach()
