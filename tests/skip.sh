#!/bin/sh
# A test entry that cannot run here: says why and exits 77, which its ctest entry counts as a skip.
# Usage: skip.sh reason
echo "skipped: $1"
exit 77
