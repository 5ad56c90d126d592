#!/bin/sh
# What WebKitWebDriver starts: the real program, whose exit status is kept for the test to read.
"$ORVANEL_E2E_BIN" "$@"
status=$?
[ -n "$ORVANEL_E2E_EXIT_FILE" ] && echo "$status" > "$ORVANEL_E2E_EXIT_FILE"
exit $status
