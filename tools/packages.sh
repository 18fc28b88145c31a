# Installs the Debian packages the build and the tests need, only those that
# are missing. Sourced by the set-up commands.
qz_need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
QZ_PACKAGES=(cmake ninja-build make g++ libgtest-dev srecord libfltk1.3-dev xvfb xdotool x11-apps fonts-noto-cjk
             clang-14 libclang-rt-14-dev lld csmith)
