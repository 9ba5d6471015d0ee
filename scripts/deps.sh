#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root and missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-dev pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev libvterm-dev tmux ncurses-term faketime
      libsodium-dev binkd strace chromium python3 python3-jsonschema
      passwd util-linux)  # useradd and setpriv: the tests that run as real users
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi
