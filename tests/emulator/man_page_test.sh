#!/bin/sh
# man_page_test.sh PAGE: the configured manual page renders without a warning.
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }
warnings=$(man --warnings -l "$1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
