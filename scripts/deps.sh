# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build and the tests need, only those that are missing.
convsim_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqcustomplot-dev
  libgtest-dev libbenchmark-dev libsleef-dev libfftw3-dev
  fonts-urw-base35 fonts-dejavu-core locales
  poppler-utils
  nlohmann-json3-dev libcli11-dev libeigen3-dev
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

# Generates a locale (e.g. de_DE.UTF-8) when the system does not have it yet;
# the parsing tests read numbers under a locale that writes a decimal comma.
convsim_ensure_locale() {
  local name=$1 norm
  norm=$(echo "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$norm" && return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  echo "Generating the locale $name"
  $sudo_cmd sed -i "s/^# *\($name .*\)/\1/" /etc/locale.gen
  grep -q "^$name " /etc/locale.gen || echo "$name UTF-8" | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  $sudo_cmd locale-gen >/dev/null
}

# The project's C++ files, NUL-separated, from the current folder (the root).
convsim_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
  else
    find base sim analysis study files plot panels app tests bench fuzz -name '*.cpp' -print0 -o -name '*.h' -print0
  fi
}
