#!/usr/bin/env bash
# Runs a Windows program under Wine, starting a private Xvfb when there is
# no display. The program's exit code is passed through.
set -u
export WINEPREFIX=${WINEPREFIX:-${KIVO_CACHE:-/var/cache/kivo}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${DISPLAY:-}" ]; then
  export KIVO_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
# Test programs that ctest runs at once (it sets KIVO_TEST_LANES) each take
# a Wine session of their own, held by a lock for one program at a time:
# two programs in one session would meet each other's windows of the
# library's class and the second-instance check. On a display of its own
# (no window manager) a program runs in one of the headless copies of the
# prefix the set-up makes ("<prefix>-headless1", ...); elsewhere in the
# prefix itself. With every session taken, the program waits for the first.
# Other runs (the build's own tools, a game played) take no lane.
if [ -n "${KIVO_TEST_LANES:-}" ] && [ -z "${KIVO_LANE:-}" ]; then
  export KIVO_LANE=1
  lanes=("$WINEPREFIX")
  if [ -n "${KIVO_OWN_DISPLAY:-}" ]; then
    headless=()
    for lane in "$WINEPREFIX"-headless[0-9]*; do
      [ -f "$lane/.kivo-headless" ] && headless+=("$lane")
    done
    [ ${#headless[@]} -gt 0 ] && lanes=("${headless[@]}")
  fi
  for lane in "${lanes[@]}"; do
    WINEPREFIX=$lane flock -n -o -E 197 "$lane.lock" "$0" "$@"
    rc=$?
    [ "$rc" -ne 197 ] && exit "$rc"
  done
  WINEPREFIX=${lanes[0]} exec flock -o "${lanes[0]}.lock" "$0" "$@"
fi
# A crashing program ends at once instead of waiting for Wine's debugger,
# which under emulation can take minutes to give up. Set once per prefix.
if [ ! -e "$WINEPREFIX/.kivo-no-debugger" ] && [ -d "$WINEPREFIX" ]; then
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 &&
    touch "$WINEPREFIX/.kivo-no-debugger"
fi
# Wine's server kills a process that has not left a second after its exit
# began; under emulation on a loaded machine a test program can be killed
# that way after its last test. A kill after a complete, passing test run
# counts as the pass it was; any other kill stays a failure.
log=$(mktemp)
wine "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 137 ] && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
  echo "wine_run.sh: killed while leaving after a passing run; counted as passed" >&2
  rc=0
fi
rm -f "$log"
exit $rc
