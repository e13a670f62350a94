#!/usr/bin/env bash
# The 32-bit Windows test program runs under Wine, whose 32-bit half (wine32) is an i386
# package: dpkg must know that architecture before apt-get update reads the package lists.
set -euo pipefail
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
