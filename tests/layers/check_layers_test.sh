#!/usr/bin/env bash
# The layer check passes on the tree and names each broken include of the fixture tree.
set -u
cd "$(dirname "$0")/../.."
python3 scripts/check_layers.py || { echo "the tree breaks the layer rule"; exit 1; }
out=$(python3 scripts/check_layers.py tests/layers/fixtures/broken) && {
  echo "the broken fixture tree passed"; exit 1; }
for want in "remoteconfig/Up.cpp:2: remoteconfig includes the higher layer ads" \
            "gameplay/Sibling.cpp:2: gameplay includes its sibling shell" \
            "ads/Sim.cpp:3: ads includes the simulation platform/services/admob/SimulatedAdmob.h" \
            "platform/engine/Qa.h:3: engine includes the higher layer qa"; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; echo "$out"; exit 1; }
done
[ "$(grep -c . <<<"$out")" = 4 ] || { echo "expected exactly four violations:"; echo "$out"; exit 1; }
echo "layer check: ok"
