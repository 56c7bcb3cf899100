#!/usr/bin/env bash
# Fails when a C++ source or header of the tree is not laid out as clang-format writes it with the
# tree's .clang-format, naming each place. Run clang-format -i on the files it names to mend them.
# Exit 77 (skipped) when clang-format is missing, except under CI=true.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: install the Debian package clang-format (./test does)" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
clang-format --dry-run --Werror "${files[@]}"
