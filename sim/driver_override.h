// Another backend behind the board's driver entry points: a real-board provider, a recorder
// wrapped around the board itself, or a replayed recording. With none installed the entry
// points answer from the simulated board, as always.
#pragma once

#include "sim/driver_table.h"

namespace sim {

#if defined(_WIN32)
// The DLL build answers from the board alone.
inline const FerroxDriverTable *ForwardTarget() { return nullptr; }
#else
// Routes every driver and system-service entry point to table (null: back to the board).
// The table must be complete (FerroxDriverTableMissing) and outlive its use.
void SetDriverOverride(const FerroxDriverTable *table);

// The board's own answers, bypassing any override: what a recorder wraps.
const FerroxDriverTable *NativeDriverTable();

// The table an entry point must forward to, or null when it answers from the board itself.
const FerroxDriverTable *ForwardTarget();
#endif

}  // namespace sim
