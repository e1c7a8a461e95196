// Bits of the flags word that the check and update calls take from the flash tool: the
// public header's UPDATE_FLAG_* constants.
#pragma once
#include "tarnfeld/flash_library.h"
