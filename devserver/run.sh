#!/usr/bin/env bash
# Runs the development server for trying the client by hand, and makes the
# system trust its development CA so the client connects without any
# certificate exception.
#
#   devserver/run.sh [server flags...]      e.g. devserver/run.sh --demo
#
# PARLAVO_DEVSERVER (the binary) defaults to build/devserver/parlavo-devserver;
# the data folder is the server's default unless --data is given.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${PARLAVO_DEVSERVER:-$root/build/devserver/parlavo-devserver}"
if [ ! -x "$binary" ]; then
  echo "No server binary at $binary; build it with:" >&2
  echo "  cmake -S $root -B $root/build && cmake --build $root/build --target devserver" >&2
  if [ -x "$root/build-release/devserver/parlavo-devserver" ]; then
    echo "or run the one scripts/run-app built:" >&2
    echo "  PARLAVO_DEVSERVER=$root/build-release/devserver/parlavo-devserver $0 $*" >&2
  fi
  exit 1
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/parlavo-devserver"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --data|-data) data="${args[i+1]}" ;;
    --data=*|-data=*) data="${args[i]#*=}" ;;
  esac
done

"$binary" "$@" &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM

for _ in $(seq 1 100); do
  [ -s "$data/ca.crt" ] && break
  kill -0 "$server" 2>/dev/null || { wait "$server"; exit $?; }
  sleep 0.1
done

anchor=/usr/local/share/ca-certificates/parlavo-devserver.crt
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ -s "$data/ca.crt" ] && ! cmp -s "$data/ca.crt" "$anchor" 2>/dev/null; then
  echo "run.sh: adding the development CA $data/ca.crt to the system trust store as $anchor"
  if $SUDO install -m 0644 "$data/ca.crt" "$anchor" && $SUDO update-ca-certificates >/dev/null; then
    echo "run.sh: done; remove it later with: $SUDO rm $anchor && $SUDO update-ca-certificates --fresh"
  else
    echo "run.sh: could not update the trust store; the client will refuse the server's certificate" >&2
  fi
fi

# wait returns early when a signal arrives; keep waiting until the server
# has shut down, and pass on its exit status.
status=0
while kill -0 "$server" 2>/dev/null; do
  wait "$server" && status=0 || status=$?
done
exit "$status"
