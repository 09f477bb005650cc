#!/usr/bin/env bash
# Runs a Windows program under Wine, starting a private Xvfb when there is
# no display. The program's exit code is passed through.
set -u
export WINEPREFIX=${WINEPREFIX:-${KIVO_CACHE:-/var/cache/kivo}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
wine "$@"
rc=$?
exit $rc
