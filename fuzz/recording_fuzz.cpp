// The driver-recording reader on any text: a recording is read whole into typed entries or
// refused with a message naming its line; nothing else may escape. Every entry read is
// written again as the recorder would and must read back as the same entry, and describing
// or comparing it must not fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/record/recording_format.h"
#include "fuzz/support/input_file.h"

namespace {

namespace rec = drivers::record;
constexpr size_t kPage = 4096;

[[noreturn]] void Finding(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &file = fuzzing::InputFile(data, size);
  std::vector<rec::Entry> entries;
  std::string error;
  if (!rec::ReadRecording(file, &entries, &error)) {
    if (error.rfind("the recording " + file + " cannot be used: ", 0) != 0)
      Finding("a refusal that does not name the recording:", error);
    return 0;
  }
  std::string again = rec::HeaderLine("fuzz") + "\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const rec::Entry &e = entries[i];
    if (rec::Describe(e).empty()) Finding("an entry described as nothing");
    if (!rec::SameInputs(e, e) || !rec::Difference(e, e).empty())
      Finding("an entry that differs from itself:", rec::Describe(e));
    again += rec::EntryLine(e, i + 1) + "\n";
    // Two entries of one operation: told apart or not, without failing.
    if (i > 0 && entries[i - 1].op() == e.op()) {
      rec::SameInputs(e, entries[i - 1]);
      rec::Difference(entries[i - 1], e);
    }
    // Changes applied to a mapping of a page are what a comparison with its old contents gives.
    if (e.Has(rec::Key::kChanges)) {
      std::vector<uint8_t> memory(kPage), shadow(kPage);
      if (rec::ApplyRanges(e.Changes(rec::Key::kChanges), memory.data(), shadow)) {
        std::vector<uint8_t> old(kPage), replayed(kPage), ignored(kPage);
        const auto ranges = rec::ChangedRanges(memory.data(), old);
        if (old != memory || !rec::ApplyRanges(ranges, replayed.data(), ignored) ||
            replayed != memory)
          Finding("changes that do not survive a comparison:", rec::Describe(e));
      }
    }
  }
  std::vector<rec::Entry> back;
  if (!rec::ParseRecording(again, "again.jsonl", &back, &error))
    Finding("entries written as the recorder does are refused:", error);
  if (back.size() != entries.size()) Finding("entries lost when written again");
  for (size_t i = 0; i < back.size(); ++i)
    if (back[i].op() != entries[i].op() || back[i].Values() != entries[i].Values())
      Finding("an entry read back as another:", rec::Describe(entries[i]));
  return 0;
}
