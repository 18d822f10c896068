#!/usr/bin/env bash
# The Windows console path of one quilltag.exe, checked under Wine. Inside
# tmux, Wine gives the program a real console drawn on tmux's terminal, and
# tmux hands back what the screen shows:
#   - the status row is redrawn in place, and only replaced areas leave a row;
#   - every byte is shown as its code page 865 glyph, and no control byte of
#     a list acts on the terminal;
#   - in a window of 60 columns the rows that stay are laid out for its
#     width, and none wraps;
#   - Ctrl+C during the pass ends the run with the break's line and exit 255,
#     with IMAIL-AR.NEW holding whole records;
#   - the fatal-error screen's key wait ends on one key;
#   - a file name is shown as Windows names it;
#   - with /CP:866, Cyrillic shows as Cyrillic.
#
#   tools/wine-console-test.sh QUILLTAG.EXE SEAM.EXE MKAREA WINEPREFIX
# SEAM.EXE is the program with the test seam (quilltag-seam.exe); MKAREA the
# host's quilltag-mkarea. Fails on the first case that does not hold.
set -euo pipefail
. "$(dirname "$0")/holds.sh"
exe=$(realpath "$1")
seam=$(realpath "$2")
mkarea=$(realpath "$3")
export WINEPREFIX=$4 WINEDEBUG=-all
work=$(mktemp -d)
sock="quilltag-console-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
name="$(basename "$(dirname "$exe")")/$(basename "$exe")"

fail() {
  echo "console ($name): $1"
  echo "--- the screen:"
  tmux -L "$sock" capture-pane -p -S - -E - || true
  exit 1
}

# Starts the program with its arguments in a fresh window of $1 columns.
# Wine in a fresh prefix now and then cannot start a program at all
# ("ShellExecuteEx failed"), which says nothing of QUILLTAG: the start is
# made again, up to three times, once wine's server has settled.
start() {
  local columns=$1
  shift
  local tries
  for tries in 1 2 3; do
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -f "$work/exit" "$work/IMAIL-AR.NEW"
    tmux -L "$sock" new-session -d -x "$columns" -y 25 \
      "cd '$work' && LC_ALL=C.UTF-8 wine $*; echo \$? > '$work/exit'; sleep 600"
    # Until the program shows something, or ends.
    local waited
    for waited in $(seq 1 50); do
      [ -s "$work/exit" ] && break
      tmux -L "$sock" capture-pane -p | holds '[^ ]' && break
      sleep 0.05
    done
    if tmux -L "$sock" capture-pane -p -S - -E - | holds -E "ShellExecuteEx failed|could not be started"; then
      wineserver -w 2>/dev/null || true
      sleep 1
      continue
    fi
    return
  done
}

# Waits up to 60 s for the program to end; gives its exit code.
finish() {
  for _ in $(seq 1 600); do
    if [ -s "$work/exit" ]; then
      cat "$work/exit"
      return
    fi
    sleep 0.1
  done
  fail "the program did not end"
}

# Everything the window showed, its history too, without trailing blanks.
screen() { tmux -L "$sock" capture-pane -p -S - -E - | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# What the Linux program writes as its transcript for the same run, as the
# screen shows it: trailing blanks dropped, wrapped at $1 columns.
transcript() {
  local columns=$1
  shift
  (cd "$work" && "$linux" "$@" | fold -w "$columns" | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  rm -f "$work/IMAIL-AR.NEW"
}
linux="$(dirname "$mkarea")/quilltag"

# A few thousand areas, every tenth one replaced.
: > "$work/areas.txt"
: > "$work/LIST.NA"
for i in $(seq 0 2999); do
  if [ $((i % 10)) -eq 0 ]; then
    printf 'AREA.%d\tAREA.%d\n' "$i" "$i" >> "$work/areas.txt"
    printf 'AREA.%d Echo number %d\r\n' "$i" "$i" >> "$work/LIST.NA"
  else
    printf 'AREA.%d\tOwn words of %d\n' "$i" "$i" >> "$work/areas.txt"
  fi
done
"$mkarea" "$work/areas.txt" "$work/IMAIL.AR" > /dev/null

for columns in 80 60; do
  start "$columns" "'$exe'" LIST.NA
  code=$(finish)
  [ "$code" = 0 ] || fail "exit $code at $columns columns"
  # The descriptions here fit 60 columns too: the rows are the transcript's,
  # each on one row of the window.
  [ "$(screen)" = "$(transcript 80 LIST.NA)" ] || fail "the screen at $columns columns is not the transcript"
done
echo "console ($name): the status row is drawn in place, at 80 and at 60 columns"

# Glyphs: the bytes that steer a terminal are shown, not obeyed.
printf 'AREA.0 Sm\x9Brrebr\x9Bd \x10 arrow \x1b[31mred\x07bell\x08bs\x0cff\r\n' > "$work/GLYPH.NA"
start 80 "'$exe'" GLYPH.NA
code=$(finish)
[ "$code" = 0 ] || fail "exit $code with glyphs"
# A list's control bytes never reach a description, nor the screen.
screen | holds -F "Processing ... AREA.0 -> Smørrebrød arrow [31mredbellbsff" || fail "the glyphs are not shown"
tmux -L "$sock" capture-pane -p -e -S - -E - | holds $'\x1b\\[31m' && fail "a list's escape sequence reached the terminal"
echo "console ($name): every byte is shown as its code page 865 glyph, no control byte of a list at all"

# Ctrl+C while the pass draws its rows: every area is replaced, so each one
# leaves a row, which takes Wine's console a while.
: > "$work/areas.txt"
: > "$work/ALL.NA"
for i in $(seq 0 1999); do
  printf 'AREA.%d\tAREA.%d\n' "$i" "$i" >> "$work/areas.txt"
  printf 'AREA.%d Echo number %d\r\n' "$i" "$i" >> "$work/ALL.NA"
done
"$mkarea" "$work/areas.txt" "$work/ALL.AR" > /dev/null
start 80 "'$exe'" ALL.NA /IA:ALL.AR
for _ in $(seq 1 100); do
  screen | holds "AREA.200 ->" && break
  sleep 0.1
done
tmux -L "$sock" send-keys C-c
code=$(finish)
[ "$code" = 255 ] || fail "Ctrl+C gave exit $code"
screen | tail -n 3 | holds "↑C$" || fail "no ↑C after Ctrl+C"
screen | holds -F "quilltag: stopped by Ctrl+C; IMAIL-AR.NEW holds the records before the stop" ||
  fail "no reason line after Ctrl+C"
size=$(stat -c %s "$work/IMAIL-AR.NEW")
[ "$size" -gt 0 ] && [ $((size % 2228)) -eq 0 ] && [ "$size" -lt $((2000 * 2228)) ] ||
  fail "IMAIL-AR.NEW holds $size bytes after Ctrl+C"
echo "console ($name): Ctrl+C ends the pass with ↑C and 255, IMAIL-AR.NEW whole records ($((size / 2228)))"

# The fatal-error screen waits for one key.
start 80 "'$seam'" refuse-memory LIST.NA
for _ in $(seq 1 100); do
  screen | holds "Press any key" && break
  sleep 0.1
done
[ ! -s "$work/exit" ] || fail "the fatal-error screen did not wait"
[ "$(tmux -L "$sock" capture-pane -p | sed -e 's/ *$//' | head -n 2)" = "Error : Not enough memory.
 Press any key..." ] || fail "the fatal-error screen is not cleared with its two lines"
tmux -L "$sock" send-keys x
code=$(finish)
[ "$code" = 1 ] || fail "the key wait ended with exit $code"
echo "console ($name): the fatal-error screen waits for one key"

# A name in the ANSI code page, as Windows hands it over, is shown with its
# own letters: not as the code page 865 glyphs of its bytes. The only list
# named is missing, so the run ends with 15.
start 80 "'$exe'" MANGLER-Ø.NA
code=$(finish)
[ "$code" = 15 ] || fail "exit $code for a missing list"
screen | holds -xF "  -> MANGLER-Ø.NA" || fail "the name is not shown as Windows names it"
echo "console ($name): a file name is shown as Windows names it"

# The glyphs of the code page that /CP names.
printf 'AREA.0 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n' > "$work/RU.NA"
start 80 "'$exe'" RU.NA /CP:866
code=$(finish)
[ "$code" = 0 ] || fail "exit $code with /CP:866"
screen | holds -F "Processing ... AREA.0 -> Привет" || fail "the glyphs of code page 866 are not shown"
echo "console ($name): with /CP:866 the screen shows code page 866"
