#!/bin/bash
# The run command opens a copy of the sample in the user's documents folder,
# made once; the tracked sample is never handed to the program.
#   RunSample.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
export XDG_CONFIG_HOME=$HOME/.config
printf '#!/bin/bash\nprintf "%%s\\n" "$@" >> "%s/opened"\n' "$work" > "$work/program"
chmod +x "$work/program"
sample=$src/resources/samples/Sample.Dgm
bash "$src/scripts/run-sample.sh" "$work/program" "$sample"
copy=$HOME/Documents/Sample.Dgm
[ "$(cat "$work/opened")" = "$copy" ] || { echo "opened: $(cat "$work/opened")"; exit 1; }
cmp -s "$copy" "$sample" || { echo "the copy differs from the sample"; exit 1; }
# A second run keeps what the user saved in the copy.
echo changed > "$copy"
bash "$src/scripts/run-sample.sh" "$work/program" "$sample"
[ "$(cat "$copy")" = changed ] || { echo "the copy was replaced"; exit 1; }
[ "$(tail -n 1 "$work/opened")" = "$copy" ] || { echo "second run opened $(tail -n 1 "$work/opened")"; exit 1; }
grep -q "run-sample.sh" "$src/scripts/setup.sh" || { echo "setup.sh run does not use run-sample.sh"; exit 1; }
echo "ok: the sample's copy is opened"
