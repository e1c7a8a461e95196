/*
 * Defines the flags and hook that flash commands consult during a call.
 */
#include "flash/call_state.h"

namespace flash {

uint32_t g_flags = 0;
uint64_t g_hook = 0;

}  // namespace flash
