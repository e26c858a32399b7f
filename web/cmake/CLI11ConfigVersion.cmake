# Any version: scripts/web.sh installs Debian's, which the host build checks.
set(PACKAGE_VERSION 2)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
