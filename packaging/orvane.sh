#!/bin/sh
# Start/stop script of the orvane app package: the NAS calls it with
# "start" or "stop" when the package is enabled or disabled.
ORVANE_HOME=$(cd "$(dirname "$0")/.." && pwd)
case "$1" in
  start|stop) exec "$ORVANE_HOME/bin/orvaneservice" "$1" ;;
  restart) "$ORVANE_HOME/bin/orvaneservice" stop; exec "$ORVANE_HOME/bin/orvaneservice" start ;;
  *) echo "usage: $0 start|stop|restart" >&2; exit 1 ;;
esac
