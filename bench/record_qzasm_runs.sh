#!/usr/bin/env bash
# Records every qzasm run a command makes: bench/record_runs.sh for qzasm
# alone (see there).
#
#   bash bench/record_qzasm_runs.sh OUT_DIR BIN_DIR COMMAND...
exec bash "$(dirname "$0")/record_runs.sh" --programs qzasm "$@"
