#!/usr/bin/env bash
# Runs one of the web client's development tools from the top of the tree:
# "node" itself, or a tool installed into tools/web/node_modules. Exits 77
# (skipped) when the tools are not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tool=$1
shift
if ! command -v node >/dev/null; then
  echo "SKIPPED: node is not installed (scripts/install-web-tools)"
  exit 77
fi
if [ "$tool" = node ]; then
  exec node "$@"
fi
if [ ! -x "tools/web/node_modules/.bin/$tool" ]; then
  echo "SKIPPED: $tool is not installed (scripts/install-web-tools)"
  exit 77
fi
exec "tools/web/node_modules/.bin/$tool" "$@"
