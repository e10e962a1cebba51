#!/usr/bin/env bash
# memory_at_rest.sh on Debian 13: the same states and figures, with the program
# built inside the Debian 13 root file system the tests use (its gcc 14,
# WebKitGTK 2.52, GTK and Mesa) and measured there, on a private X server as on
# Debian 12. Needs root, as scripts/test-debian13 does.
#
# usage: bench/memory_at_rest_debian13.sh [memory_at_rest.sh's options but BUILD_DIR and --program]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/test-debian13 --bench "$@"
