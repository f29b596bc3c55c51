# What the set-up scripts that build Debian's own source packages share
# (windows-deps.sh, jsoncpp-static.sh): the source package and version of
# a binary package, and a copy of the machine's apt configuration that
# reads deb-src entries into lists of its own, so that the machine's own
# apt lists are left exactly as they are. Sourced; the caller defines
# die() and say().

# "SOURCE VERSION" of a binary package: the installed one (so the native and
# the Windows builds use the same release), else apt's candidate. Uses the
# apt configuration in APT_CONFIG when that is set.
source_of() {
  local binary=$1 line version src
  line=$(dpkg-query -W -f='${db:Status-Abbrev}|${source:Package}|${source:Version}' "$binary" 2>/dev/null || true)
  if [[ $line == ii* ]]; then
    IFS='|' read -r _ src version <<<"$line"
    echo "$src $version"
    return 0
  fi
  version=$(apt-cache policy "$binary" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  [[ -n $version && $version != "(none)" ]] || return 1
  src=$(apt-cache show "$binary=$version" 2>/dev/null | awk -F': ' '$1 == "Source" { print $2; exit }')
  if [[ -z $src ]]; then
    echo "$binary $version"
  elif [[ $src == *"("*")"* ]]; then
    # "Source: name (version)" when the binary's version differs.
    version=${src#*(}
    echo "${src%% *} ${version%)}"
  else
    echo "$src $version"
  fi
}

# A copy of the apt configuration that also reads deb-src entries and keeps
# its lists and cache under $1.
make_apt_config() {
  local dir=$1 etc status state cache file
  etc=$(apt-config shell X Dir::Etc/d | sed -E "s/^X='(.*)'$/\1/")
  status=$(apt-config shell X Dir::State::status/f | sed -E "s/^X='(.*)'$/\1/")
  [[ -d "$etc" ]] || die "apt configuration folder not found ($etc)"
  mkdir -p "$dir/etc" "$dir/state/lists/partial" "$dir/cache/archives/partial"
  cp -a "$etc/." "$dir/etc/"
  # deb822 entries: deb-src added to every Types line that lacks it.
  for file in "$dir"/etc/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    sed -i -E '/^[Tt]ypes:/{/deb-src/!s/[[:space:]]*$/ deb-src/}' "$file"
  done
  # One-line entries: a deb-src twin of every deb line.
  for file in "$dir"/etc/sources.list "$dir"/etc/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    sed -i -E 's/^([[:space:]]*)deb([[:space:]].*)$/&\n\1deb-src\2/' "$file"
  done
  cat >"$dir/apt.conf" <<EOF
Dir::Etc "$dir/etc/";
Dir::State "$dir/state/";
Dir::State::lists "$dir/state/lists/";
Dir::Cache "$dir/cache/";
Dir::Cache::archives "$dir/cache/archives/";
Dir::State::status "$status";
EOF
  # Read last, so that nothing in the copied configuration points the lists
  # or the cache back at the machine's own.
  cat "$dir/apt.conf" >"$dir/etc/apt.conf.d/zzzz-windows-deps"
  cat "$dir/apt.conf" >>"$dir/etc/apt.conf"
  state=$(APT_CONFIG="$dir/apt.conf" apt-config shell X Dir::State::lists/d | sed -E "s/^X='(.*)'$/\1/")
  cache=$(APT_CONFIG="$dir/apt.conf" apt-config shell X Dir::Cache::archives/d | sed -E "s/^X='(.*)'$/\1/")
  [[ $state == "$dir"/* && $cache == "$dir"/* ]] || die "the copied apt configuration still uses $state and $cache"
  # apt downloads as _apt where it can; let it reach these folders.
  chmod 755 "$(dirname "$dir")" "$dir"
}

# Unpacks the source package NAME=VERSION below FOLDER with the apt
# configuration of make_apt_config (APT_CONFIG), its log in LOG; prints the
# one source folder it leaves.
fetch_source() {
  local name=$1 version=$2 folder=$3 log=$4 dirs
  mkdir -p "$folder"
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$folder"; fi
  say "fetching the source package $name $version"
  (cd "$folder" && apt-get -q source --only-source "$name=$version") >"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; die "apt-get source $name=$version failed (is it in the archive's deb-src?)"; }
  dirs=("$folder"/*/)
  [[ ${#dirs[@]} -eq 1 && -d ${dirs[0]} ]] || die "unpacking $name left no single source folder"
  echo "${dirs[0]%/}"
}
