#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail
pkgs=(g++ make cmake ninja-build ccache pkg-config
      qt6-base-dev qt6-serialport-dev qt6-pdf-dev libzip-dev zlib1g-dev
      # Qt's own dialogs and buttons in the station's language (qtbase_de.qm ...)
      qt6-translations-l10n
      libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
      libdxflib-dev python3 socat unzip
      # the lines a change touches held to .clang-format (tools/formatcheck.py)
      clang-format
      python3-ezdxf librecad poppler-utils
      # the reference generators in tests/*/data and tools/ (shapely, numpy) and
      # a display for `make run` on a machine without one (xvfb-run)
      python3-shapely python3-numpy xvfb
      # the program as shipped driven by keys and mouse under Xvfb in the tests:
      # a window manager, xdotool, xprop and screenshots
      openbox xdotool x11-utils imagemagick
      # the on-screen tests bind letters into the display's keymap
      libxcb1-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root (or install these packages): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
