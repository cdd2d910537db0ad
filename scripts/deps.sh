# Sourced by scripts/test, scripts/demo and scripts/bench: makes sure the Debian packages the
# suite builds and tests with are installed, installing only what is missing. The Windows cross
# compiler and Wine build f4bridge.exe and run its tests; the locale sources let a test build a
# decimal-comma locale. help2man writes the manual pages; dpkg-dev, lintian, desktop-file-utils,
# appstream and man-db build and check the Debian packages. libmosquitto is tarvex's MQTT client;
# the mosquitto broker runs in its tests, openssl makes their TLS certificates.
SUITE_PACKAGES=(
  cmake make g++ pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libzstd-dev libxtst-dev libmosquitto-dev mosquitto openssl
  dbus-daemon xvfb xauth
  fontconfig fonts-dejavu-core fonts-liberation locales
  g++-mingw-w64-x86-64-posix wine wine64
  help2man dpkg-dev lintian desktop-file-utils appstream man-db
)

suite_install_deps() {
  local missing=()
  local p
  for p in "${SUITE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
      echo "error: packages missing (${missing[*]}) and not root; install them or run as root" >&2
      return 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}

suite_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}
