#!/bin/sh
# Runs a test program under umockdev's preload library, which makes the testbed the
# program builds visible to its libusb and to the programs it starts. A sanitised
# build accepts the library ahead of its own runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
