// Record and replay of driver sessions: a recorder wraps any backend's table and writes every
// operation with its answer; a replayer is a backend that answers from a recording and
// reports the first place where the run does something else. The format is in
// recording_format.h.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "drivers/record/recording_format.h"
#include "sim/driver_table.h"

namespace drivers::record {

// Wraps inner: every call goes through to it and lands in path, one JSON object a line.
// Returns null (and says why) when the file cannot be written.
const FerroxDriverTable *StartRecording(const FerroxDriverTable *inner, const std::string &path,
                                        std::string *error);
// Flushes and closes the recording; the wrapping table must not be used afterwards. False
// when any part of it could not be written (a full disk, say): the recording is incomplete.
bool StopRecording();

// Where a replayed run first did something the recording does not hold.
struct Divergence {
  uint64_t operation;      // 1-based index of the operation in the run
  uint64_t line;           // line of the recording that was expected (0: past its end)
  std::string expected;    // the recorded operation, decoded
  std::string actual;      // what the run did
  std::string difference;  // where the two differ when their descriptions print alike
};

// Called with each step record the replayed library hands its hook that matches the
// recording, as the hardware's backends hand theirs on (the flash tool's progress follows them).
using StepHandler = std::function<void(uint64_t hook, const uint8_t *record)>;

// A backend that answers from the recording at path; null (and why) when it cannot be read:
// the whole recording is read and checked first, so a malformed one is refused before any
// operation is answered.
const FerroxDriverTable *StartReplay(const std::string &path, std::string *error,
                                     StepHandler onStep = nullptr);
// The first divergence so far, if any; call FinishReplay at the end of the run so that
// operations the run never made count too.
std::optional<Divergence> ReplayDivergence();
std::optional<Divergence> FinishReplay();
// One line: control characters of the texts are escaped (\r, \n, \t, \xNN; \\ for \).
std::string DescribeDivergence(const Divergence &d);

}  // namespace drivers::record
