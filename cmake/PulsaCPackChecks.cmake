# Read by cpack before it packages: refuses a package dpkg could not install or order.
if(CPACK_GENERATOR STREQUAL "DEB")
  # A Debian upstream version: starts with a digit; letters, digits and . + ~ only (no hyphen, as
  # the package has no Debian revision).
  if(NOT CPACK_PACKAGE_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
    message(FATAL_ERROR "The version name '${CPACK_PACKAGE_VERSION}' is not a Debian package version "
                        "(a digit, then letters, digits, '.', '+' or '~'): build with "
                        "-DPULSA_VERSION_NAME=… such as 1.3.0 or 1.3.0~beta1")
  endif()
endif()
