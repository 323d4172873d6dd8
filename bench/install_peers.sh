# Sourced by the player comparisons: installs with apt-get the peers missing from PATH, and the
# tecnoballz modules unless modules were named.
# install_peers MODULES_NAMED MODULE_DIR COMMAND...   (COMMAND: a program, named as its package)
install_peers() {
  local named=$1 module_dir=$2 missing=()
  shift 2
  for command in "$@"; do
    command -v "$command" >/dev/null 2>&1 || missing+=("$command")
  done
  if [ "$named" -eq 0 ] && [ ! -d "$module_dir" ]; then missing+=(tecnoballz-data); fi
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing with apt-get: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
