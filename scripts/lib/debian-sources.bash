# This machine's Debian apt sources, renamed to another Debian release: sourced, not run. The fresh
# roots get them as their own, and the Windows check takes its source entries for GLFW from them.

# The entries of one file: this machine's Debian entries, with its release renamed to another
# (bookworm-updates becomes trixie-updates). Other entries (a vendor's, "stable") stay out.

sources_list_for() {
  local file=$1 from=$2 to=$3
  awk -v from="$from" -v to="$to" '
    {
      line = $0
      sub(/#.*/, "", line)
      options = ""
      if (match(line, /\[[^]]*\]/)) {
        options = substr(line, RSTART, RLENGTH) " "
        line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
      }
      n = split(line, field, " ")
      if (n < 3 || (field[1] != "deb" && field[1] != "deb-src")) next
      if (field[3] == from) field[3] = to
      else if (index(field[3], from "-") == 1) field[3] = to substr(field[3], length(from) + 1)
      else next
      out = field[1] " " options field[2] " " field[3]
      for (i = 4; i <= n; i++) out = out " " field[i]
      print out
    }' "$file"
}

sources_deb822_for() {
  local file=$1 from=$2 to=$3
  awk -v from="$from" -v to="$to" '
    BEGIN { RS = ""; FS = "\n" }
    {
      out = ""; suites = ""; enabled = "yes"; key = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[ \t]*#/) continue
        if ($i ~ /^[ \t]/) {
          if (key == "suites") suites = suites " " $i
          else out = out $i "\n"
          continue
        }
        key = tolower(substr($i, 1, index($i, ":") - 1))
        value = substr($i, index($i, ":") + 1)
        if (key == "suites") { suites = value; out = out "\001\n"; continue }
        if (key == "enabled") { enabled = value; gsub(/[ \t]/, "", enabled); enabled = tolower(enabled) }
        out = out $i "\n"
      }
      if (enabled == "no") next
      renamed = ""
      n = split(suites, suite, " ")
      for (j = 1; j <= n; j++) {
        if (suite[j] == from) renamed = renamed " " to
        else if (index(suite[j], from "-") == 1) renamed = renamed " " to substr(suite[j], length(from) + 1)
      }
      if (renamed == "") next
      sub(/\001/, "Suites:" renamed, out)
      printf "%s%s", (printed++ ? "\n" : ""), out
    }' "$file"
}

# debian_sources_for RELEASE DIR: writes DIR/sources.list and DIR/sources.list.d/, under this
# machine's file names, with its Debian entries renamed to RELEASE. Fails if there are none.
debian_sources_for() {
  local release=$1 dir=$2 from file staged found=0
  # shellcheck source=/dev/null
  from=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [[ -n $from ]] || { echo "/etc/os-release names no release (VERSION_CODENAME)" >&2; return 1; }
  mkdir -p "$dir/sources.list.d"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
    [[ -f $file ]] || continue
    staged=$dir/${file#/etc/apt/}
    case $file in
      *.list) sources_list_for "$file" "$from" "$release" >"$staged" ;;
      *.sources) sources_deb822_for "$file" "$from" "$release" >"$staged" ;;
      *) continue ;;
    esac
    if [[ -s $staged ]]; then found=1; else rm -f "$staged"; fi
  done
  ((found)) || { echo "no Debian '$from' entry in this machine's apt sources to rename to '$release'" >&2; return 1; }
}
