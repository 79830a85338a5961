#!/usr/bin/env bash
# What a full schedule of put-off looks costs the watch: the seconds to
# drain 100,000 due looks as the watch's loop does, with every user given
# room on the worker and with one given none (see schedule_drain.cpp).
#   tests/bench/scanner/schedule_run.sh
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
build_release schedule_drain
"$build/native/tests/bench/scanner/schedule_drain"
