#!/usr/bin/env bash
# A soak of the system as scripts/run.sh runs it on 127.0.0.1 (outside CI;
# root, as it signals the run's processes and runs its init script):
#   bench/soak.sh DURATION [SEED]      (DURATION: 90, 90s, 3m, 1h30m)
# Two load generators (8 and 32 connections) and a poller at the page's
# pace check every reply; a seeded fault injector unbinds and binds again,
# moves the set-up step, drops the network and the client's server,
# restarts the web server, kills the client, restarts it, upgrades the
# install from the run's own archive and runs check; a sampler follows
# the client's and the web server's memory and descriptors. Prints the
# summary; exit 1 when anything was lost, a reply was malformed, two
# clients ran, a fault was not recovered from, or the client's memory grew
# past SOAK_CLIENT_GROWTH_KIB (1024). bench/README.md has the method.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: bench/soak.sh DURATION [SEED]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "soak: run it as root: it signals the run's processes and runs its init script" >&2; exit 2; }
# Debian's python3, standard library only; -B: no __pycache__ in the checkout.
exec /usr/bin/python3 -B "$root/bench/soak/main.py" "$root" "$@"
