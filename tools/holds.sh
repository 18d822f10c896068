# Sourced by the tool scripts: holds GREP-ARGS... tells whether standard
# input holds a match, read to its end first. A bare "cmd | grep -q" stops
# reading at the first match, and under pipefail the writer it leaves with a
# broken pipe fails the whole check.
holds() {
  local text
  text=$(cat)
  grep -q "$@" <<<"$text"
}
