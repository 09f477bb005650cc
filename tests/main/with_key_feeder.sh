#!/usr/bin/env bash
# Runs the program test beside a key feeder. Keys a Windows program sends
# itself do not reach DirectInput under Wine, so the test asks for them: it
# writes xdotool commands into the file named by KIVO_KEY_REQUESTS (one a
# line), the feeder carries them out on the test's X display (the way a
# player's keyboard reaches Wine) and removes the file when done.
# Usage: with_key_feeder.sh RUNNER PROGRAM [ARGS...]
set -u
if [ -z "${DISPLAY:-}" ]; then
  export KIVO_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
runner=$1
shift
work=$(mktemp -d)
export KIVO_KEY_REQUESTS=$work/keys
(
  while [ -d "$work" ]; do
    if [ -f "$work/keys" ]; then
      while read -r line; do
        [ -n "$line" ] && xdotool $line >/dev/null 2>&1
      done < "$work/keys"
      rm -f "$work/keys"
    fi
    sleep 0.02
  done
) &
feeder=$!
"$runner" "$@"
rc=$?
rm -rf "$work"
kill "$feeder" 2>/dev/null
wait "$feeder" 2>/dev/null
exit $rc
