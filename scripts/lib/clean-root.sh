# shellcheck shell=bash
# A fresh Debian 12 root with the station's package installed, as on a clinic's machine; sourced by
# the scripts that run the installed programs (scripts/check-package-clean-root, the update-attacks
# stage of scripts/reliability). Needs root (chroot, mounting /proc) and Debian's mirror.
#
#   clean_root_install DEB LOG [APT_OPTION...]
#       makes a minimal Debian 12 (debootstrap once, kept as a tarball in $PULSA_CLEAN_ROOT_CACHE,
#       default /tmp/pulsa-clean-root), installs DEB there with "apt install ./…deb" (apt's output
#       in LOG) and sets clean_root to the root's path; on failure prints the end of LOG and returns 1.
#   clean_root_remove
#       unmounts the root's /proc and removes it (PULSA_KEEP_ROOT=1 keeps it).

clean_root_cache=${PULSA_CLEAN_ROOT_CACHE:-/tmp/pulsa-clean-root}
clean_root_mirror=http://deb.debian.org/debian
clean_root=""

clean_root_install() {
  local deb=$1 log=$2
  shift 2
  if [ "$(id -u)" -ne 0 ]; then
    echo "a clean root needs root (chroot)" >&2
    return 1
  fi
  mkdir -p "$clean_root_cache"
  local base=$clean_root_cache/bookworm-minbase.tar.gz
  if [ ! -f "$base" ]; then
    echo "Making a minimal Debian 12 root (debootstrap, once)"
    local fresh
    fresh=$(mktemp -d "$clean_root_cache/debootstrap.XXXXXX")
    if ! debootstrap --variant=minbase bookworm "$fresh" "$clean_root_mirror" >"$clean_root_cache/debootstrap.log" 2>&1; then
      tail -n 20 "$clean_root_cache/debootstrap.log" >&2
      rm -rf "$fresh"
      return 1
    fi
    tar -C "$fresh" -czf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$fresh"
  fi
  clean_root=$(mktemp -d "$clean_root_cache/root.XXXXXX")
  tar -C "$clean_root" -xzf "$base" || return 1
  chmod 755 "$clean_root"  # as any /: open to the root's ordinary users
  # The suites a Debian 12 installation follows.
  cat >"$clean_root/etc/apt/sources.list" <<SOURCES
deb $clean_root_mirror bookworm main
deb $clean_root_mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  cp /etc/resolv.conf "$clean_root/etc/resolv.conf"
  mount -t proc proc "$clean_root/proc" || return 1
  cp "$deb" "$clean_root/tmp/"
  if ! chroot "$clean_root" sh -c "cd /tmp && apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q $* ./$(basename "$deb")" >"$log" 2>&1 </dev/null; then
    tail -n 30 "$log" >&2
    echo "apt install of $(basename "$deb") failed" >&2
    return 1
  fi
  rm -f "$clean_root/tmp/$(basename "$deb")"
}

clean_root_remove() {
  [ -n "$clean_root" ] || return 0
  umount "$clean_root/proc" 2>/dev/null || true
  if [ "${PULSA_KEEP_ROOT:-0}" = 1 ]; then
    echo "The root stays at $clean_root"
  else
    rm -rf "$clean_root"
  fi
  clean_root=""
}
