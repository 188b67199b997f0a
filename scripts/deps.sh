#!/usr/bin/env bash
# Installs the Debian packages the build needs, once; does nothing when all are present.
# Reads scripts/packages.txt, scripts/packages.d/*.txt and any list files given as arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=("$here/packages.txt")
shopt -s nullglob
lists+=("$here"/packages.d/*.txt "$@")
missing=()
for list in "${lists[@]}"; do
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done <"$list"
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "deps: installing ${missing[*]}" >&2
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
