#!/usr/bin/env bash
# The index files of the sample disc's six game collections.
# Run from the repository root after a build: bash tools/pgnindex/make-index.sh
#
# The two historical collections ("2000 History Games.pgn", "10 Top Games.pgn") hold games typed
# from their published scores (tools/puzzlegen/make-collections.sh); tests/disc_assets replays every game through the chess controller (every move legal, mates where
# the score records one). The four puzzle collections are made by tools/puzzlegen.
set -euo pipefail
build/bin/brask-pgnindex disc/Games/*.pgn
