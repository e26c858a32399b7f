# Whatever Debian installed: the host build's find_package checks the version.
set(PACKAGE_VERSION 3)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
