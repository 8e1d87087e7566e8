# SPDX-License-Identifier: MIT
# Sourced by the test scripts: failing with a message, and running a step
# quietly unless it fails. Expects `name` (the test's name, for messages).

fail() {
  echo "$name: $*" >&2
  exit 1
}

# Runs a command quietly; shows its output when it fails.
quietly() {
  local log
  if ! log=$("$@" 2>&1); then
    echo "$log" >&2
    fail "failed: $*"
  fi
}
