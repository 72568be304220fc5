#!/usr/bin/env bash
# The options tool refuses what it does not know with its usage and writes nothing: a first
# argument that is an option (--help), an unknown option, a mail or web address it cannot use.
#   options_tool_usage.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

refused() {
  local status=0
  "$tool" "$@" >out.txt 2>err.txt || status=$?
  [ "$status" -eq 2 ] || { echo "'$*' ended with $status, not 2"; exit 1; }
  grep -q '^usage: ' err.txt || { echo "'$*' did not show the usage:"; cat err.txt; exit 1; }
  [ -z "$(ls -A | grep -v -e '^out.txt$' -e '^err.txt$')" ] ||
    { echo "'$*' wrote a file:"; ls -A; exit 1; }
}

refused --help
refused -h
refused options --help
refused options --bogus 1
refused options --mail reports.example.org
refused options --mail smtp://mail.example.org/
refused options --mail smtp://mail.example.org:99999/reports@example.org
refused options --web gopher://example.org/reports
refused options --send-flags 0x10000
refused options --send-flags 0xg
refused options --send-flags -1
refused options --send-flags three

# The usage says which web kind is which sender.
"$tool" --help 2>err.txt >out.txt || true
kinds=$(grep -e '--web-kind N' err.txt) || { echo "no --web-kind in the usage"; exit 1; }
for kind in "0 none" "1 HTTP upload" "2 HTTPS upload" "3 FTP upload" "4 Bugzilla" "5 FogBugz" \
            "6 Mantis"; do
  [[ "$kinds" == *"$kind"* ]] || { echo "the usage's --web-kind line lacks '$kind': $kinds"; exit 1; }
done
rm -f err.txt out.txt

# What it knows it takes.
"$tool" options --mail smtp://127.0.0.1:2525/reports@example.org --web http://127.0.0.1:8080/up
[ -s options ] || { echo "no options file written"; exit 1; }
"$tool" flagged --send-flags 0x0053
"$tool" flagged-decimal --send-flags 83
cmp -s flagged flagged-decimal || { echo "--send-flags 0x0053 and 83 differ"; exit 1; }
"$tool" options-default
cmp -s flagged options-default && { echo "--send-flags changed nothing"; exit 1; }
echo "unknown options refused with the usage"
