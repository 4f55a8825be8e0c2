# The Wine prefix that the Windows tests share, made once per test run. Sourced.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=$(command -v wine64 || command -v wine)

ensure_prefix() {
  export WINEPREFIX=$1
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    mkdir -p "$WINEPREFIX"
    # Two tests may race to make it; the lock keeps it to one.
    (
      flock 9
      [[ -f "$WINEPREFIX/system.reg" ]] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
    ) 9>"$WINEPREFIX.lock"
  fi
}

# The Windows path of a Linux path, through Wine's Z: drive.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
