# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build and the tests need, only those that are missing.
convsim_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqcustomplot-dev
  libgtest-dev libbenchmark-dev libsleef-dev
  fonts-urw-base35 fonts-dejavu-core
)

convsim_install_missing() {
  local missing=()
  for p in "${convsim_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
