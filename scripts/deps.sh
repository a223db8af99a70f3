# shellcheck shell=bash
# Sourced by scripts/test and scripts/demo: installs the Debian packages the
# project needs when any is missing. Idempotent; uses sudo when not root.
ovrel_packages=(
  build-essential cmake ninja-build pkg-config ccache
  libwxgtk3.2-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev libcrypto++-dev
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev libsqlite3-dev
  libpq-dev postgresql postgresql-common
  g++-mingw-w64-x86-64 xvfb xauth xdotool x11-utils imagemagick openssl
  python3 python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14 shellcheck
)

# The Windows cross build (scripts/build-windows) and its tests under wine:
# installed only by the scripts that need them, not by the normal test run.
ovrel_windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nsis dpkg-dev imagemagick cmake ninja-build ccache
  nlohmann-json3-dev wine64
)

ovrel_install_packages() {  # package...
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

ovrel_install_deps() { ovrel_install_packages "${ovrel_packages[@]}"; }
ovrel_install_windows_deps() { ovrel_install_packages "${ovrel_windows_packages[@]}"; }

# Sets ovrel_ccache to the CMake arguments that compile through ccache, when
# it is installed. Builds of the same sources in other build trees (the
# end-to-end build, the Windows product and test builds) then reuse each
# other's objects: only the files that include the build settings differ.
# Paths are hashed relative to the checkout, so a build tree's name does not
# matter.
ovrel_use_ccache() {
  ovrel_ccache=()
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # shellcheck disable=SC2034 # read by the scripts that source this file
  ovrel_ccache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
