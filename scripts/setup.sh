#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: when
# everything is present it only runs dpkg-query and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libasound2-dev libcurl4-openssl-dev libgl-dev
  zlib1g-dev libpng-dev libjpeg-dev libsodium-dev libexpat1-dev nlohmann-json3-dev
  libgtest-dev googletest libbenchmark-dev libebur128-dev
  clang libclang-rt-14-dev valgrind clang-format
  libmpfr-dev
  xvfb xauth python3
  xdotool openssl iproute2 util-linux
  # A light window manager: some window checks run with one as well as without
  openbox
  # A system typeface with the scripts the embedded ones lack (the editor falls back to it)
  fonts-droid-fallback
)
if [ "${KIRVANE_WITH_HOSTS:-1}" = 1 ]; then
  packages+=(ardour)
fi
if [ "${KIRVANE_WITH_PLUGINVAL:-1}" = 1 ]; then
  # What ../shared/validators/build-pluginval.sh needs beyond the above; it would install
  # them itself, but only as root and only in the middle of a run.
  packages+=(ladspa-sdk libflac-dev libvorbis-dev libogg-dev libjack-jackd2-dev libxcomposite-dev
    libwebkit2gtk-4.0-dev libgtk-3-dev)
fi
if [ "${KIRVANE_WITH_WINDOWS:-1}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev autoconf automake libtool)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
