#!/usr/bin/env bash
# Builds the library and the program as a packager would: a plain configure (no preset) with
# RelWithDebInfo and the sanitizers in CMAKE_CXX_FLAGS. Such a build must not turn warnings into
# errors, and the project's own code must give none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/plain-sanitizers
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
if grep -q -- "-Werror" "$build/compile_commands.json"; then
  echo "plain-build: a plain configure turns warnings into errors" >&2
  exit 1
fi
cmake --build "$build" --target serport quorvane -j"$(nproc)" 2>&1 | tee "$build/build.log" >/dev/null
if grep -q "warning:" "$build/build.log"; then
  grep -A3 "warning:" "$build/build.log" >&2
  echo "plain-build: the build gave warnings" >&2
  exit 1
fi
echo "plain-build: no -Werror, no warning"
