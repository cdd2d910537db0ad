#!/bin/sh
# The Windows tests' Wine session. start: make the private prefix once (its first boot takes
# seconds, later starts a fraction of one) and keep one wine server running for the test run.
# stop: end that server and whatever still runs in the prefix.
set -eu
if [ -z "${SUITE_WINE:-}" ] || [ -z "${SUITE_WINESERVER:-}" ]; then
  echo "Wine is not installed: the Windows tests skip (scripts/deps.sh installs it)"
  exit 0
fi
case "${1:-}" in
start)
  mkdir -p "$WINEPREFIX"
  log="$WINEPREFIX/../wineboot.log"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # No Mono or Gecko: the programs need neither, and their installers would ask.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$SUITE_WINEBOOT" -i >"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  # The server lingers at most a minute after its last client, should the stop step never run.
  "$SUITE_WINESERVER" -p60 </dev/null >/dev/null 2>&1 || true
  ;;
stop)
  "$SUITE_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: wine_session.sh start|stop" >&2
  exit 2
  ;;
esac
