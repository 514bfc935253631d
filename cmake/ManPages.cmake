# Manual pages carry the project's version and are installed compressed, as
# Debian's policy asks.
function(corvane_man_page source section)
  get_filename_component(_name ${source} NAME)
  set(_page ${CMAKE_CURRENT_BINARY_DIR}/${_name})
  configure_file(${source} ${_page} @ONLY)
  add_custom_command(OUTPUT ${_page}.gz
    COMMAND gzip -9nf -c ${_page} > ${_page}.gz
    DEPENDS ${_page} VERBATIM)
  add_custom_target(man_${_name} ALL DEPENDS ${_page}.gz)
  install(FILES ${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} ${ARGN})
endfunction()
