# Sourced by the scripts that install Debian packages (install-deps.sh,
# bench.sh); not run on its own.
#
# apt-get stops at once, with exit code 100, when another apt or dpkg holds a
# package lock, as on a fresh machine that runs its own updates. Each apt-get
# here waits for the locks instead, up to KOVRA_APT_LOCK_WAIT seconds
# (default 600, ten minutes) for each command, then stops with apt's own
# error. apt's option DPkg::Lock::Timeout would not do: it covers the dpkg
# locks of an install only (`apt-get update` takes /var/lib/apt/lists/lock
# and still stops at once), and under -qq it waits without a word.

# Runs apt-get with the given arguments (as root, through sudo if need be),
# trying again while it fails on a lock that another process holds.
apt_get_waiting_for_locks() {
  local limit="${KOVRA_APT_LOCK_WAIT:-600}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local start=$SECONDS noted_at=0 waiting_for="" rc err lock holder pid
  while :; do
    # apt's errors are held back, to tell a lock from any other failure; what
    # it writes to standard output goes through. The C locale keeps its
    # messages in the words read below; env passes the variables through sudo.
    rc=0
    { err="$(${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get "$@" 2>&1 >&3 3>&-)"; } 3>&1 || rc=$?
    # "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
    lock="$(sed -n 's/.*Could not get lock \([^ ]*[^ .]\).*/\1/p' <<<"$err")"
    lock="${lock%%$'\n'*}"
    if [ "$rc" -eq 0 ] || [ -z "$lock" ]; then
      [ -z "$err" ] || printf '%s\n' "$err" >&2
      return "$rc"
    fi
    holder="$(sed -n 's/.*It is held by \(process [0-9]* ([^)]*)\).*/\1/p' <<<"$err")"
    holder="${holder%%$'\n'*}"
    pid="$(sed -n 's/^process \([0-9]*\).*/\1/p' <<<"$holder")"
    local waited=$((SECONDS - start))
    if [ "$waited" -ge "$limit" ]; then
      printf '%s\n' "$err" >&2
      echo "Gave up after ${waited}s waiting for $lock${holder:+, held by $holder} (KOVRA_APT_LOCK_WAIT=$limit)" >&2
      return "$rc"
    fi
    if [ "$lock $holder" != "$waiting_for" ]; then
      echo "apt-get $1: waiting up to ${limit}s for $lock, held by ${holder:-another process}"
      waiting_for="$lock $holder"
      noted_at=$SECONDS
    elif [ $((SECONDS - noted_at)) -ge 60 ]; then
      echo "apt-get $1: still waiting for $lock (${waited}s of ${limit}s)"
      noted_at=$SECONDS
    fi
    # Tried again as soon as the holder has ended, and every 10 s all the
    # same: a holder may let the lock go and carry on.
    local i
    for ((i = 0; i < 10 && SECONDS - start < limit; i++)); do
      [ -n "$pid" ] && [ ! -d "/proc/$pid" ] && break
      sleep 1
    done
  done
}

# Installs the given Debian packages, with the package lists updated first.
install_debian_packages() {
  echo "Installing Debian packages: $*"
  apt_get_waiting_for_locks update -qq || return
  apt_get_waiting_for_locks install -y -qq --no-install-recommends "$@"
}
