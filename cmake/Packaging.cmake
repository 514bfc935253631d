# Three Debian packages from one build: corvane (the desktop client),
# corvane-cli (the command line client and the Ansible module, without the
# desktop stack) and corvaned (the daemon, its units and configuration).
# Build them with a /usr prefix: bash scripts/package.sh.
set(CORVANE_MAINTAINER "Corvane developers <corvane@example.org>"
    CACHE STRING "The packages' maintainer")
set(_pkg ${CMAKE_BINARY_DIR}/packaging)

# Each package carries its copyright and changelog under /usr/share/doc.
configure_file(packaging/copyright ${_pkg}/copyright @ONLY)
configure_file(packaging/changelog.in ${_pkg}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg}/changelog.gz
  COMMAND gzip -9nf -c ${_pkg}/changelog > ${_pkg}/changelog.gz
  DEPENDS ${_pkg}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${_pkg}/changelog.gz)
foreach(component corvane cli corvaned)
  set(_package ${component})
  if(component STREQUAL "cli")
    set(_package corvane-cli)
  endif()
  install(FILES ${_pkg}/copyright ${_pkg}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${component})
endforeach()

foreach(script conffiles postinst prerm postrm)
  configure_file(packaging/corvaned.${script}.in ${_pkg}/corvaned/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL corvane cli corvaned)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE corvane)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CORVANE_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_CORVANE_PACKAGE_SECTION admin)
# xdg-utils lets F1 open the manual in the desktop's browser.
set(CPACK_DEBIAN_CORVANE_PACKAGE_RECOMMENDS "netbase, xdg-utils")
set(CPACK_DEBIAN_CORVANE_PACKAGE_SUGGESTS corvaned)
set(CPACK_DEBIAN_CORVANE_PACKAGE_DEPENDS "corvane-cli (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_CORVANE_DESCRIPTION
    "administers the firewall of Linux gateways from the desktop
Corvane edits the policy and exception rules of a gateway's forward, output
and input chains and shows its masquerading table, one document window per
gateway, over the network from the gateway's corvaned daemon. Firewalls are
stored as .cvn documents and uploaded whole to one or many gateways.
.
This package holds the desktop client, corvane; it brings corvane-cli, the
same client for the command line and for scripts.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME corvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS netbase)
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "ansible-core")
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "command line client for Corvane gateways
corvane-cli lists, changes, pulls and pushes the firewall of Linux gateways
that run corvaned, one or many at once with a canary, reports which drifted
from a document, and shows differences and revisions, for scripts and
unattended runs.
.
The package also holds corvane_firewall, an Ansible module on corvane-cli,
where Ansible finds modules without configuration.")

set(CPACK_DEBIAN_CORVANED_PACKAGE_NAME corvaned)
set(CPACK_DEBIAN_CORVANED_PACKAGE_SECTION net)
# The restore unit runs nft, the postinst makes the user with adduser; the
# library dependencies come from dpkg-shlibdeps.
set(CPACK_DEBIAN_CORVANED_PACKAGE_DEPENDS "nftables, adduser")
set(CPACK_DEBIAN_CORVANED_PACKAGE_CONTROL_EXTRA
    ${_pkg}/corvaned/conffiles ${_pkg}/corvaned/postinst ${_pkg}/corvaned/prerm
    ${_pkg}/corvaned/postrm)
set(CPACK_COMPONENT_CORVANED_DESCRIPTION
    "gateway daemon for the Corvane firewall administration client
corvaned runs on a Linux gateway and serves its firewall and masquerading
table to the Corvane desktop client and corvane-cli over TCP port 9500, for
the users of its users file and the networks of its allow list.
.
The package installs the service units and an example configuration that
listens on loopback only; it enables nothing until the administrator does.")

include(CPack)
