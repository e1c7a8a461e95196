// The board's fault injection, chosen by a fuzz input: which mapping or allocation
// fails, and whether the system's firmware-table service answers.
#pragma once
#include "fuzz/support/script.h"
#include "sim/board.h"

namespace fuzzing {

// A fresh default board for the next input.
void FreshBoard();

// Empties the board at the end of an input, so that what the input made is freed within
// it: an input whose allocations outlive it looks like a leak, and the fuzzer then runs it
// a second time and scans the heap.
void DropBoard();

// Reads one fault from the script and arms it on the board. Counted faults apply to
// the attempts from now on, so a script can aim at any call it makes later.
void ArmBoardFault(Script &script, sim::Board &board);

}  // namespace fuzzing
