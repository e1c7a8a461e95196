// The flash library on a fresh default board for one fuzz input, driven as a flash tool
// drives it, with what must hold after every call checked (a violation aborts: a finding).
#pragma once
#include <cstdint>
#include <memory>

#include "fuzz/support/fresh_library.h"
#include "fuzz/support/script.h"
#include "tarnfeld/flash_library.h"

namespace fuzzing {

inline constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;
inline constexpr uint32_t kFlashSize = TELM_FLASH_SIZE;

class FlashSession {
 public:
  FlashSession();

  // The library as just loaded, with the tool's caller id, on the board as it is now.
  void Begin();
  // The edges of this input are added to the tally.
  void End();

  // A capsule of the default image, made at the first use in an input.
  uint8_t *Capsule();
  uint8_t *CapsuleImage() { return Capsule() + 0x1000; }
  uint32_t &CallerId() { return *callerId_; }

  uint32_t Check(uint32_t flags, uint64_t hook);
  uint32_t Update(uint32_t flags, uint64_t hook);
  // lengthValue is what the tool claims its 16 MiB (and a page) buffer holds.
  uint32_t ReadBack(uint32_t lengthValue);
  uint32_t Version();
  // A tool's mistake: a null capsule, read-back buffer or length pointer.
  uint32_t NullArgument(int which, uint32_t flags, uint64_t hook);

  FreshLibrary &Library() { return library_; }

 private:
  void AfterCall(const char *call, bool checkOnly, size_t flashCommandsBefore);

  FreshLibrary library_;
  uint32_t (*check_)(void *, uint64_t, uint32_t);
  uint32_t (*update_)(void *, uint64_t, uint32_t);
  uint32_t (*read_)(void *, uint32_t *);
  uint32_t (*version_)();
  uint32_t *callerId_;
  char *message_;
  std::unique_ptr<uint8_t[]> capsule_;
  bool capsuleReady_ = false;
  std::unique_ptr<uint8_t[]> readBuffer_;
};

// Where the patch operations of a flash script write.
enum class PatchTarget { CapsuleImage, InstalledFlash };

// A script's flash-tool calls, patches, firmware answers and faults, one step at a time,
// on the board as it is: a target may mix them with steps of its own.
class FlashScript {
 public:
  static constexpr size_t kSteps = 13;
  FlashScript(FlashSession &session, PatchTarget target) : session_(session), target_(target) {}
  void Step(Script &script, size_t step);
  // Each check, update or copying read-back moves 16 MiB; three of them reach every
  // sequence that matters (check, update, read-back after either) and keep an input cheap.
  bool MayMove() { return moves_++ < 3; }
  // A script that made no call ends with a check and an update.
  void Finish();

 private:
  FlashSession &session_;
  PatchTarget target_;
  uint32_t flags_ = 0;
  uint64_t hook_ = 0;
  bool called_ = false;
  int moves_ = 0;
};

// Runs one input as a flash script on a fresh board.
void RunFlashScript(FlashSession &session, Script &script, PatchTarget target);

}  // namespace fuzzing
