#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows (MinGW-w64, posix threads), the C libraries
# that Debian's JUCE links from the system but that Debian ships only for Linux:
# libpng, libjpeg (libjpeg-turbo), libsodium and expat; and libebur128, the reference
# loudness meter of the engine tests. zlib comes from Debian's
# libz-mingw-w64-dev; nlohmann-json's headers from Debian's nlohmann-json3-dev, linked.
#
# Sources are Debian's own source packages, fetched with `apt-get source`
# through a private apt configuration inside the cache folder (the system's
# apt state is neither read for sources nor changed). Everything is built
# static into
#   ${KIRVANE_DEPS_CACHE:-$HOME/.cache/kirvane-mingw-deps}/prefix
# and a library that is already there (same source version and recipe) is
# not built again, so a warm run touches no network.
#
# Prints the prefix as its last line; pass it to CMake as KIRVANE_MINGW_DEPS.
set -euo pipefail
shopt -s inherit_errexit

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
cache="${KIRVANE_DEPS_CACHE:-$HOME/.cache/kirvane-mingw-deps}"
prefix="$cache/prefix"
triple=x86_64-w64-mingw32
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
jobs="${KIRVANE_JOBS:-$(nproc)}"
# Bump when a recipe below changes, so cached builds are redone.
recipe=2

mkdir -p "$cache" "$prefix"
exec 9>"$cache/.lock"
flock 9

# Autotools refuse a source or build folder whose path holds a space ("unsafe srcdir").
# Such a cache is reached through a link of this run's own; CMake is given the real path.
real_prefix="$prefix"
if [[ "$cache" == *[[:space:]]* ]]; then
  link_dir=$(mktemp -d)
  trap 'rm -rf "$link_dir"' EXIT
  ln -s "$(cd "$cache" && pwd)" "$link_dir/cache"
  cache="$link_dir/cache"
  prefix="$cache/prefix"
fi

log() { echo "[mingw-deps] $*" >&2; }

# ---- private apt: deb-src of the mirrors the system already uses ----------
aptdir="$cache/apt"
apt_opts() {
  local tool="$1"; shift
  "$tool" -q \
    -o Dir::Etc::SourceList="$aptdir/sources.list" \
    -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State="$aptdir/state" \
    -o Dir::State::Status="$aptdir/state/status" \
    -o Dir::Cache="$aptdir/cache" \
    -o APT::Sandbox::User=root \
    "$@"
}
apt_private() { apt_opts apt-get "$@"; }

apt_ready=0
setup_apt() {
  [ "$apt_ready" = 1 ] && return
  mkdir -p "$aptdir/state/lists/partial" "$aptdir/cache/archives/partial"
  : > "$aptdir/state/status"
  local mirror security keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mirror="${KIRVANE_DEBIAN_MIRROR:-}"
  security="${KIRVANE_DEBIAN_SECURITY_MIRROR:-}"
  local uris
  uris="$( { awk '/^URIs:/{for (i = 2; i <= NF; i++) print $i}' /etc/apt/sources.list.d/*.sources 2>/dev/null
             awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; break}}' \
               /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null; } || true)"
  [ -n "$mirror" ] || mirror="$(grep -E '/debian/?$' <<<"$uris" | head -n1 || true)"
  [ -n "$security" ] || security="$(grep -E '/debian-security/?$' <<<"$uris" | head -n1 || true)"
  mirror="${mirror:-http://deb.debian.org/debian}"
  security="${security:-http://deb.debian.org/debian-security}"
  {
    echo "deb-src [signed-by=$keyring] ${mirror%/} bookworm main"
    echo "deb-src [signed-by=$keyring] ${mirror%/} bookworm-updates main"
    echo "deb-src [signed-by=$keyring] ${security%/} bookworm-security main"
  } > "$aptdir/sources.list"
  log "apt-get update (private, deb-src from ${mirror%/})"
  apt_private update -qq >&2
  apt_ready=1
}

# Source versions of package $1 known to the private apt, highest first.
source_versions() {
  apt_opts apt-cache showsrc --only-source "$1" |
    awk '/^Version:/{print $2}' | sort -Vru
}

# Unpacks Debian's source (with Debian's patches applied) of package $1 into
# the cache and prints "<version> <folder>". Tries the highest version first
# and falls back to the next when a mirror lacks its files (a security
# update's index can run ahead of its pool).
fetch_source() {
  local pkg="$1" ver dir dl unpacked
  for ver in $(source_versions "$pkg"); do
    dir="$cache/src/$pkg-$ver"
    if [ ! -f "$dir/.unpacked" ]; then
      dl="$cache/src/dl-$pkg"
      rm -rf "$dir" "$dl"
      mkdir -p "$dl"
      if ! (cd "$dl" && apt_private source --only-source "$pkg=$ver" >&2); then
        log "could not fetch $pkg $ver, trying an older version"
        rm -rf "$dl"
        continue
      fi
      unpacked="$(find "$dl" -mindepth 1 -maxdepth 1 -type d | head -n1)"
      [ -n "$unpacked" ] || { log "no source folder for $pkg $ver"; exit 1; }
      mv "$unpacked" "$dir"
      rm -rf "$dl"
      touch "$dir/.unpacked"
    fi
    echo "$ver $dir"
    return 0
  done
  if [ "${2:-}" = orig-ok ]; then
    fetch_orig "$pkg"
    return 0
  fi
  echo "error: no source of $pkg could be fetched" >&2
  exit 1
}

# Last resort for a test-only library whose Debian changes a mirror lacks:
# the upstream tarball of Debian's newest version, as Debian ships it.
fetch_orig() {
  local pkg="$1" ver dir dl tarball
  ver="$(source_versions "$pkg" | head -n1)"
  dir="$cache/src/$pkg-$ver-orig"
  if [ ! -f "$dir/.unpacked" ]; then
    dl="$cache/src/dl-$pkg"
    rm -rf "$dir" "$dl"
    mkdir -p "$dl" "$dir"
    (cd "$dl" && apt_private source --download-only --only-source "$pkg=$ver" >&2) || true
    tarball="$(find "$dl" -maxdepth 1 -name "${pkg}_*.orig.tar.*" | head -n1)"
    [ -n "$tarball" ] || { echo "error: no source of $pkg could be fetched" >&2; exit 1; }
    log "using $(basename "$tarball") without Debian's changes"
    tar -xf "$tarball" -C "$dir" --strip-components=1
    rm -rf "$dl"
    touch "$dir/.unpacked"
  fi
  echo "$ver $dir"
}

# The cached build is current when its stamp names this source and recipe.
# With no stamp at all, the network is needed to learn the version.
is_built() {
  local stamp="$prefix/.built-$1"
  [ -f "$stamp" ] && grep -qx "recipe=$recipe" "$stamp"
}

mark_built() {
  printf 'version=%s\nrecipe=%s\n' "$2" "$recipe" > "$prefix/.built-$1"
}

cmake_cross() {
  local src="$1" build="$2"; shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DBUILD_SHARED_LIBS=OFF \
    "$@" >&2
  cmake --build "$build" -j "$jobs" >&2
  cmake --install "$build" >&2
}

zlib_lib=/usr/$triple/lib/libz.a
zlib_inc=/usr/$triple/include
if [ ! -f "$zlib_lib" ] || [ ! -f "$zlib_inc/zlib.h" ]; then
  echo "error: $zlib_lib missing: install libz-mingw-w64-dev (scripts/setup.sh)" >&2
  exit 1
fi

# nlohmann-json is header only and the same on every platform: Debian's headers serve,
# reached through a folder of the prefix that links to them alone, never /usr/include.
json_headers=/usr/include/nlohmann
if [ ! -f "$json_headers/json.hpp" ]; then
  echo "error: $json_headers/json.hpp missing: install nlohmann-json3-dev (scripts/setup.sh)" >&2
  exit 1
fi

# Builds library $1 from Debian source package $2 with recipe_$1, unless the
# cache has it already. $3 = orig-ok allows the upstream tarball alone.
build_lib() {
  local name="$1" pkg="$2" fetched
  is_built "$name" && return 0
  setup_apt
  fetched="$(fetch_source "$pkg" "${3:-}")"
  read -r ver src <<<"$fetched"
  log "$name: $pkg $ver"
  "recipe_$name"
  mark_built "$name" "$ver"
}

recipe_libpng() {
  cmake_cross "$src" "$cache/build/libpng" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=ON \
    -DZLIB_LIBRARY="$zlib_lib" -DZLIB_INCLUDE_DIR="$zlib_inc"
}

# Debian's libjpeg-dev is libjpeg-turbo.
recipe_libjpeg() {
  # Plain C code paths: the SIMD ones need nasm and are not worth a build
  # dependency for decoding a handful of images. Its own GNUInstallDirs
  # resolves relative folders against the working directory, hence the
  # absolute ones.
  cmake_cross "$src" "$cache/build/libjpeg" \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_12BIT=OFF \
    -DCMAKE_INSTALL_DOCDIR="$cache/build/libjpeg/doc" \
    -DCMAKE_INSTALL_MANDIR="$cache/build/libjpeg/man" \
    -DCMAKE_INSTALL_BINDIR="$cache/build/libjpeg/bin"
  # Two header adjustments for JUCE, which includes <jpeglib.h> inside a C++
  # namespace with JPEG_INTERNALS defined:
  # - jpeglib.h then includes jpegint.h, which upstream does not install
  #   (Debian's libjpeg62-turbo-dev ships it for the same reason).
  # - On Windows jconfig.h typedefs `boolean` only when rpcndr.h has not been
  #   read, but defines HAVE_BOOLEAN either way. JUCE includes windows.h (and
  #   so rpcndr.h) first, so the namespace would get no `boolean` ("'boolean'
  #   has not been declared in jpeglibNamespace"). The typedef is made
  #   unconditional; inside the namespace it does not clash with ::boolean.
  install -m 644 "$src/jpegint.h" "$prefix/include/jpegint.h"
  local jconfig="$prefix/include/jconfig.h"
  if grep -q '__RPCNDR_H__' "$jconfig"; then
    sed -i -e '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$jconfig"
  fi
  if ! grep -qx 'typedef unsigned char boolean;' "$jconfig" || grep -q '__RPCNDR_H__' "$jconfig"; then
    echo "error: could not make the boolean typedef in $jconfig unconditional" >&2
    exit 1
  fi
}

# Configures, builds and installs the autotools project in folder $1 out of
# tree in $2, static only; further arguments go to its configure script. A
# Debian source without a generated configure script (Debian regenerates it)
# gets one first.
autotools_cross() {
  local srcdir="$1" build="$2"; shift 2
  rm -rf "$build" && mkdir -p "$build"
  [ -x "$srcdir/configure" ] || (cd "$srcdir" && autoreconf -fi >&2)
  (cd "$build" &&
    "$srcdir/configure" --host=$triple --prefix="$prefix" --libdir="$prefix/lib" \
      --disable-shared --enable-static --disable-dependency-tracking \
      CC=$triple-gcc-posix AR=$triple-gcc-ar-posix \
      RANLIB=$triple-gcc-ranlib-posix CFLAGS="-O2" "$@" >&2 &&
    make -s -j "$jobs" >&2 && make -s install >&2)
}

# Users of the static library must define SODIUM_STATIC themselves (its
# pkg-config file does not say so).
recipe_libsodium() {
  autotools_cross "$src" "$cache/build/libsodium"
}

# The reader of XML from outside, built the way Debian builds it: Debian's
# security patches test XML_DTD's value, which only the configure script sets.
# The library is in a folder of its own. Users of the static library must
# define XML_STATIC themselves.
recipe_libexpat() {
  autotools_cross "$src/expat" "$cache/build/libexpat" \
    --without-xmlwf --without-examples --without-tests --without-docbook
}

# The reference loudness meter of the tests.
recipe_libebur128() {
  # MinGW has no <sys/queue.h>: use the copy that ships with the library.
  cmake_cross "$src" "$cache/build/libebur128" \
    -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
}

# The pkg-config files name the folder they were installed to: through the link above that
# folder is gone after this run, and a path with a space breaks their flags. They name it
# relative to themselves instead (pkg-config quotes that one), whatever it was before.
# shellcheck disable=SC2016 # the quoted variables are pkg-config's own
relocate_pkgconfig() {
  local pc old
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    old=$(sed -n 's/^prefix=//p' "$pc" | head -n1)
    if [ -z "$old" ] || [ "$old" = '${pcfiledir}/../..' ]; then
      continue
    fi
    old=$(printf '%s' "$old" | sed 's/[][\\.*^$|]/\\&/g')
    sed -i -e '/^prefix=/!s|'"$old"'|${prefix}|g' -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$pc"
  done
}

build_lib libpng libpng1.6
build_lib libjpeg libjpeg-turbo
build_lib libsodium libsodium
build_lib libexpat expat
build_lib libebur128 libebur128 orig-ok
relocate_pkgconfig
mkdir -p "$prefix/json/include"
ln -sfn "$json_headers" "$prefix/json/include/nlohmann"

echo "$real_prefix"
