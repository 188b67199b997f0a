#!/usr/bin/env bash
# The index files of the sample disc's six game collections.
# Run from the repository root after a build: bash tools/pgnindex/make-index.sh
#
# The two historical collections ("2000 History Games.pgn", "10 Top Games.pgn") are typed from the
# published scores of nineteenth-century games; tests/disc_assets replays every game through the
# chess controller (every move legal, mates where the score records one). The four puzzle
# collections are made by tools/puzzlegen/make-puzzles.sh.
set -euo pipefail
build/bin/brask-pgnindex disc/Games/*.pgn
