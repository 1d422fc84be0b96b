#!/usr/bin/env bash
# follow-twice.sh BUILD_DIR FOLLOW_HOST WORK_DIR
#
# The README's host as a person runs it: scripts/backend in the background, its backend.env in
# the environment, the host run twice with one container. The second run's container already
# holds a conversation; its host must still wait for the agent's answer to its own text.
set -euo pipefail
build=$1 host=$2 work=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"

backend_pid=""
cleanup() {
  if [ -n "$backend_pid" ]; then
    kill -TERM "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
# Made before the back end starts: the loop below reads it at once, and a file not there yet
# would end this script (set -e) on a busy machine.
: >"$work/backend.out"
TMPDIR=$work ORVANTA_BUILD_DIR=$build setpriv --pdeathsig TERM "$source_dir/scripts/backend" >"$work/backend.out" 2>&1 &
backend_pid=$!
env_file=""
for _ in $(seq 600); do
  env_file=$(sed -n 's/^  settings for a host: *//p' "$work/backend.out")
  [ -n "$env_file" ] && [ -f "$env_file" ] && break
  kill -0 "$backend_pid" 2>/dev/null || { cat "$work/backend.out" >&2; echo "the local back end did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$env_file" ] || { cat "$work/backend.out" >&2; echo "the local back end did not start in 60 s" >&2; exit 1; }

set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
answers() { grep -c "Thanks for your message" "$1" || true; }
for run in 1 2; do
  if ! "$host" "$work/container" >"$work/run$run.out" 2>"$work/run$run.err"; then
    cat "$work/run$run.out" "$work/run$run.err" >&2
    echo "the host's run $run failed" >&2
    exit 1
  fi
  if [ "$(answers "$work/run$run.out")" != "$run" ]; then
    cat "$work/run$run.out" >&2
    echo "the host's run $run ended without the agent's answer to its text ($(answers "$work/run$run.out") answers listed)" >&2
    exit 1
  fi
done
echo "the host got the agent's answer in both runs"
