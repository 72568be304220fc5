#!/usr/bin/env bash
# The build adds the crash data block to a program while that program runs (a developer's
# program open while they rebuild): the step succeeds, the new file carries the block and the
# running process goes on with its old image.
#   data_block_while_running.sh CMAKE OBJCOPY BLOCK_TOOL APPEND_SCRIPT
set -euo pipefail
cmake=$1 objcopy=$2 block_tool=$3 script=$4
dir=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

cp "$(command -v sleep)" "$dir/program"
"$dir/program" 600 &
pid=$!
# Wait until the process runs the copy (the file is busy only from then on).
for _ in $(seq 200); do
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$dir/program" ] && break
  sleep 0.05
done
[ "$(readlink "/proc/$pid/exe")" = "$dir/program" ] || { echo "the program did not start"; exit 1; }

"$block_tool" "$dir/program" "$dir/block" >/dev/null 2>&1
"$cmake" -DOBJCOPY="$objcopy" -DPROGRAM="$dir/program" -DBLOCK="$dir/block" -P "$script"
"$block_tool" --check "$dir/program"
[ -x "$dir/program" ] || { echo "the program lost its execute permission"; exit 1; }
[ ! -e "$dir/program.eldata-tmp" ] || { echo "the temporary copy was left behind"; exit 1; }
kill -0 "$pid" || { echo "the running program ended"; exit 1; }
echo "data block added while the program ran"
