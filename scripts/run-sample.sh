#!/bin/bash
# Starts the program on the user's own copy of the sample: copied once into
# the documents folder (a later run keeps what the user saved there), never
# the tracked file of the source tree.
#   run-sample.sh PROGRAM SAMPLE
set -euo pipefail
program=$1
sample=$2
docs=""
if command -v xdg-user-dir >/dev/null 2>&1; then
  docs=$(xdg-user-dir DOCUMENTS 2>/dev/null || true)
fi
# xdg-user-dir names the home folder when no documents folder is set.
if [ -z "$docs" ] || [ "$docs" = "$HOME" ]; then
  docs=$HOME/Documents
fi
mkdir -p "$docs"
copy=$docs/$(basename "$sample")
if [ ! -e "$copy" ]; then
  cp "$sample" "$copy"
  chmod u+w "$copy"
fi
exec "$program" "$copy"
