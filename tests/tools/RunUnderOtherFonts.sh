#!/bin/bash
# Runs tests under font sets other than the machine's default, to find tests
# (and drawing) that only hold with one font's metrics or glyphs. Each set
# keeps every installed font, so a glyph missing from the default font falls
# back as on a desktop, and changes only which font is used by default:
#   serif      the generic families (and so "Arial" and the like) -> DejaVu Serif
#   mono       the same -> DejaVu Sans Mono
#   condensed  DejaVu Sans only in its condensed faces, named or by default
#   cmr10      cmr10 (a TeX font) first for every family not installed
#   urw        the generic families -> Nimbus Sans (fonts-urw-base35, where
#              installed: the metric twins of Helvetica and Times)
#   default    the machine's own configuration
#
#   RunUnderOtherFonts.sh BUILD_DIR [CTEST_REGEX [SET...]]
#
# An empty or missing regex runs the whole suite; no set named runs the first
# four. Each set's fontconfig file and ctest log go to
# ${FONTSETS_DIR:-/tmp}/fonts-SET/; the failing cases of each set are listed
# at the end. CTEST_JOBS (default 3) is handed to ctest -j, CTEST_EXCLUDE to
# ctest -E.
set -uo pipefail
build=$(cd "${1:?build directory}" && pwd)
regex=${2:-}
shift $(($# < 2 ? $# : 2))
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(serif mono condensed cmr10)
root=${FONTSETS_DIR:-/tmp}
fontdir=/usr/share/fonts

write_conf() {  # SET DIR
  local set=$1 dir=$2 family=""
  case $set in
    serif) family="DejaVu Serif" ;;
    mono) family="DejaVu Sans Mono" ;;
    urw) family="Nimbus Sans" ;;
  esac
  {
    echo '<?xml version="1.0"?>'
    echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
    echo '<fontconfig>'
    echo "  <dir>$fontdir</dir>"
    echo "  <cachedir>$dir/cache</cachedir>"
    echo '  <include ignore_missing="no">/etc/fonts/conf.d</include>'
    if [ -n "$family" ]; then
      # prepend_first: ahead of what conf.d has already put before the generic name.
      for generic in sans-serif serif monospace; do
        echo '  <match target="pattern">'
        echo "    <test name=\"family\" qual=\"any\"><string>$generic</string></test>"
        echo "    <edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>$family</string></edit>"
        echo '  </match>'
      done
    fi
    case $set in
      condensed)
        # Qt takes a fallback's family name, not its face, so hiding the
        # regular faces is the way to have the condensed ones drawn.
        echo '  <selectfont><rejectfont>'
        for face in DejaVuSans DejaVuSans-Bold DejaVuSans-Oblique DejaVuSans-BoldOblique DejaVuSans-ExtraLight; do
          echo "    <glob>*/$face.ttf</glob>"
        done
        echo '  </rejectfont></selectfont>'
        ;;
      cmr10)
        echo '  <match target="pattern">'
        echo '    <edit name="family" mode="prepend_first" binding="strong"><string>cmr10</string></edit>'
        echo '  </match>'
        ;;
    esac
    echo '</fontconfig>'
  } > "$dir/fonts.conf"
}

summary=""
for set in "${sets[@]}"; do
  case $set in
    serif|mono|condensed|cmr10|default) ;;
    urw)
      [ -n "$(fc-list "Nimbus Sans")" ] || { echo "font set urw: fonts-urw-base35 is not installed" >&2; exit 2; } ;;
    *) echo "unknown font set: $set" >&2; exit 2 ;;
  esac
  dir=$root/fonts-$set
  mkdir -p "$dir"
  log=$dir/ctest.log
  args=(--test-dir "$build" -j "${CTEST_JOBS:-3}" --output-on-failure)
  [ -n "$regex" ] && args+=(-R "$regex")
  [ -n "${CTEST_EXCLUDE:-}" ] && args+=(-E "$CTEST_EXCLUDE")
  if [ "$set" = default ]; then
    env -u FONTCONFIG_FILE ctest "${args[@]}" > "$log" 2>&1
  else
    write_conf "$set" "$dir"
    if ! FONTCONFIG_FILE=$dir/fonts.conf fc-match -f '%{family}' sans-serif > /dev/null; then
      echo "fontconfig does not read $dir/fonts.conf" >&2
      exit 2
    fi
    FONTCONFIG_FILE=$dir/fonts.conf ctest "${args[@]}" > "$log" 2>&1
  fi
  rc=$?
  if [ "$set" = default ]; then
    default_font=$(env -u FONTCONFIG_FILE fc-match -f '%{family[0]} %{style[0]}' Arial)
  else
    default_font=$(FONTCONFIG_FILE=$dir/fonts.conf fc-match -f '%{family[0]} %{style[0]}' Arial)
  fi
  # GoogleTest's closing list names each failing case once per shard that ran it;
  # QTest prints FAIL! lines. A shard that failed without either (a crash, a
  # timeout) is named by ctest's own list.
  cases=$( { grep -E '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$log" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/\1/'
             grep -E '^FAIL!  : ' "$log" | sed -E 's/^FAIL!  : ([^ (]+).*/\1/'; } | sort -u)
  shards=$(sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
           sed -E 's/^[[:space:]]+[0-9]+ - ([^ ]+) \((.*)\)/\1 (\2)/')
  total=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
  summary+="== $set (Arial -> $default_font): ${total:-no tests ran} [log: $log]"$'\n'
  [ -n "$cases" ] && summary+="$(sed 's/^/  case  /' <<< "$cases")"$'\n'
  [ -n "$shards" ] && summary+="$(sed 's/^/  test  /' <<< "$shards")"$'\n'
  echo "$set done (ctest exit $rc)"
done
printf '%s' "$summary"
