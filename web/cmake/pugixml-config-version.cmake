# Any version: the source scripts/web.sh fetches is the one Debian ships.
set(PACKAGE_VERSION 1)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
