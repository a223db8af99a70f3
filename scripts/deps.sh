# Sourced by scripts/test and scripts/demo: installs the Debian packages the
# project needs when any is missing. Idempotent; uses sudo when not root.
ovrel_packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libcurl4-openssl-dev libssl-dev libcrypto++-dev
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  g++-mingw-w64-x86-64 xvfb xauth xdotool x11-utils imagemagick openssl
  python3 python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  clang-14 libclang-rt-14-dev
)

ovrel_install_deps() {
  local missing=()
  local pkg
  for pkg in "${ovrel_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The Windows cross build (scripts/build-windows) and its tests under wine:
# installed only by the scripts that need them, not by the normal test run.
ovrel_windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nsis dpkg-dev imagemagick cmake ninja-build nlohmann-json3-dev wine64
)

ovrel_install_windows_deps() {
  local missing=()
  local pkg
  for pkg in "${ovrel_windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
