#!/usr/bin/env bash
# Checks that the tracked C++ is formatted as .clang-format says, with the release's own clang-format
# (Debian's `clang-format` package). Prints each file that differs and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

# The clang-format majors this tree is kept formatted for, and where each comes from. They agree on
# today's tree; where two ever disagree, the one CI runs decides, and .clang-format or the code is
# changed until the others agree again. A new release's version goes in here once it agrees.
declare -A known=(
  [14]="Debian 12, the one CI runs"
  [19]="Debian 13"
)
trusted=14

command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (Debian: clang-format)" >&2; exit 1; }
version=$(clang-format --version)
major=$(sed -En 's/.*clang-format version ([0-9]+)\..*/\1/p' <<<"$version")
[[ -n $major ]] || { echo "check-format: cannot read the version of: $version" >&2; exit 1; }

if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  exit 0
fi
{
  echo "check-format: clang-format $major finds the files above unformatted."
  if [[ $major == "$trusted" ]]; then
    echo "  This check trusts clang-format $trusted (${known[$trusted]}): format them with it (clang-format -i)."
  elif [[ -n ${known[$major]+set} ]]; then
    echo "  This check trusts clang-format $trusted (${known[$trusted]}); clang-format $major is ${known[$major]}'s."
    echo "  If clang-format $trusted accepts these files, the two disagree: change the code or .clang-format"
    echo "  until both accept it."
  else
    echo "  clang-format $major is not one this tree is kept formatted for ($(printf '%s\n' "${!known[@]}" | sort -n | paste -sd,));"
    echo "  this check trusts clang-format $trusted (${known[$trusted]}). Where $trusted accepts a file that"
    echo "  $major does not, make them agree, then add $major to the table in $0."
  fi
} >&2
exit 1
