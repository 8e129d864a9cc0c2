# Shared by scripts/play and scripts/test: Debian packages and the build.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${VOLTARINK_BUILD_DIR:-$ROOT/build}

RUNTIME_PACKAGES=(libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libsdl2-mixer-2.0-0 libfluidsynth3
  libfontconfig1 fonts-ipafont-gothic timgm6mb-soundfont libenet7 zlib1g libmd0 libxxhash0)
BUILD_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
  libsdl2-mixer-dev libfluidsynth-dev libfontconfig-dev libenet-dev zlib1g-dev libmd-dev libxxhash-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool openbox imagemagick x11-utils fontconfig valgrind locales xclip
  clang libclang-rt-14-dev lintian desktop-file-utils appstream dbus-daemon
  nftables iptables coturn libnetfilter-queue-dev)
# scripts/package: Debian's build flags and dpkg-shlibdeps, and `file`, which CPack uses to find the binaries.
PACKAGE_PACKAGES=(dpkg-dev file)

# Installs whichever of the named Debian packages are missing (root, or sudo).
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
    echo "apt-get update failed; trying the install with the lists already here" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures the tree in $1: always when extra cmake arguments are given, else
# only when it has never been configured (a build re-runs cmake by itself when a
# CMakeLists changed).
configure_tree() {
  local dir=$1
  shift
  if [ $# -gt 0 ] || [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  fi
}
