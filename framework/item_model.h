// The item model shared with the host: the public header is the one copy.
#pragma once
#include "brellis/item_model.h"
