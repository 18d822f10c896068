# Sourced by the tool scripts: apt_need PACKAGE... installs the Debian
# packages given, in one go, as root or through sudo.
apt_need() {
  [ $# -gt 0 ] || return 0
  echo "setup: installing $*"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}
