#include "fuzz/support/flash_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/board_faults.h"
#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/flash/default_image.h"
#include "sim/flash/firmware_buffers.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "sim/flash/variable_service.h"
#include "tarnfeld/flash_library.h"

namespace fuzzing {
namespace {

constexpr uint32_t kImageOffset = TELM_CAPSULE_HEADER_SIZE;
constexpr size_t kReadGuard = 0x1000;
constexpr uint8_t kGuardByte = 0xA5;

[[noreturn]] void Finding(const std::string &what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

// memcpy makes the store valid at any alignment; the bytes land in the host's order.
void Put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Buffers the library keeps from one call to the next (FlashBufferTable and the four
// secure-load buffers) have these lengths; nothing else may stay mapped or allocated.
bool KeptLength(uint64_t length) {
  return length == 32 || length == 512 || length == 256 || length == 0x10000;
}

// Counts over the whole request log of the board, so a caller needs a count from before its call
// to compare with.
size_t FlashCommands(sim::Board &b) {
  size_t n = 0;
  for (const auto &r : b.Get<sim::FlashService>().requests)
    n += r.command >= sim::FlashService::kBegin && r.command <= sim::FlashService::kEnd;
  return n;
}

}  // namespace

FlashSession::FlashSession()
    : library_(TARNFELD_LIBRARY_PATH),
      capsule_(new uint8_t[kCapsuleSize]),
      readBuffer_(new uint8_t[kFlashSize + kReadGuard]) {
  // The addresses are looked up once: Restart rewrites the library's data in place without loading
  // it again, so they hold for every input.
  check_ = library_.Function<decltype(check_)>("TELM_check_bios_image");
  update_ = library_.Function<decltype(update_)>("TELM_update_bios_firmware");
  read_ = library_.Function<decltype(read_)>("TELM_get_bios_image");
  version_ = library_.Function<decltype(version_)>("TELM_check_bios_sw_version");
  callerId_ = library_.Data<uint32_t>("TELM_caller_id");
  message_ = library_.Data<char>("TELM_message");
  // The report keeps a pointer to library_ and reads it at exit when FUZZ_EDGES asks for one, so
  // the session must still be alive then.
  ReportEdgesAtExit(library_);
}

void FlashSession::Begin() {
  library_.Restart();
  // The id lies in the library's own data, which Restart rewrites, so it has to be set after the
  // restart.
  CallerId() = 0x0100;  // a tool that lets the library write
  capsuleReady_ = false;
}

uint8_t *FlashSession::Capsule() {
  if (capsuleReady_) return capsule_.get();
  capsuleReady_ = true;
  TELM_WriteCapsuleHeader(capsule_.get());
  std::memcpy(capsule_.get() + kImageOffset, sim::DefaultFlashImage().data(), kFlashSize);
  return capsule_.get();
}

void FlashSession::End() { library_.TallyEdges(); }

// flashCommandsBefore matters only when checkOnly is set; callers that may write flash pass 0.
void FlashSession::AfterCall(const char *call, bool checkOnly, size_t flashCommandsBefore) {
  sim::Board &b = sim::board();
  std::string where = std::string(" after ") + call;
  // No such entry is acceptable at any time in the board's life, so the counts are compared with
  // zero and not with a value from before the call.
  if (b.log.Count(sim::Op::BadUnmap) != 0) Finding("unmap of a mapping that was not live" + where);
  if (b.log.Count(sim::Op::BadFree) != 0) Finding("free of a block that was not live" + where);
  size_t kept = 0;
  for (const auto &[handle, m] : b.memory.LiveMappings()) {
    // Length alone tells a kept buffer from a leaked one, so the count after the loop limits how
    // many may match.
    if (!KeptLength(m.length)) {
      char text[96];
      std::snprintf(text, sizeof text, "mapping of 0x%llX+0x%X left behind",
                    static_cast<unsigned long long>(m.physical), m.length);
      Finding(text + where);
    }
    ++kept;
  }
  if (kept > 5) Finding("more kept mappings than the firmware's buffers" + where);
  for (const auto &[handle, block] : b.allocator.Live())
    if (!KeptLength(block.size) || b.allocator.Live().size() > 4)
      Finding("physical allocation left behind" + where);
  // The terminator must lie in the first 128 bytes, so a text of 127 characters is the longest
  // that passes.
  if (std::memchr(message_, 0, 128) == nullptr)
    Finding("message buffer without terminator" + where);
  if (checkOnly && FlashCommands(b) != flashCommandsBefore)
    Finding("flash command raised by a dry run" + where);
}

uint32_t FlashSession::Check(uint32_t flags, uint64_t hook) {
  // Taken before the call, because a dry run is judged by the count not having moved.
  size_t before = FlashCommands(sim::board());
  uint32_t result = check_(Capsule(), hook, flags);
  AfterCall("check", true, before);
  return result;
}

uint32_t FlashSession::Update(uint32_t flags, uint64_t hook) {
  uint32_t result = update_(Capsule(), hook, flags);
  AfterCall("update", false, 0);
  return result;
}

uint32_t FlashSession::ReadBack(uint32_t lengthValue) {
  // The buffer is shared by all inputs, so the guard page is filled again for each call. The tool
  // may claim more than 16 MiB, but a byte changed from 0x1000000 on is a finding whatever length
  // it claimed.
  std::memset(readBuffer_.get() + kFlashSize, kGuardByte, kReadGuard);
  uint32_t length = lengthValue;
  uint32_t result = read_(readBuffer_.get(), &length);
  AfterCall("read-back", false, 0);
  for (size_t i = 0; i < kReadGuard; ++i)
    if (readBuffer_[kFlashSize + i] != kGuardByte) Finding("read-back wrote past 16 MiB");
  // A non-zero result is a refusal, after which the caller's length must read as it did before.
  if (result != 0 && length != lengthValue) Finding("refused read-back changed the length");
  return result;
}

// which must be 0 to 3: any other value calls nothing, leaves result at 0 and ends in a finding.
// Update with a null capsule (1) is exempt from the rule that the call must be refused.
uint32_t FlashSession::NullArgument(int which, uint32_t flags, uint64_t hook) {
  size_t before = FlashCommands(sim::board());
  uint32_t length = kFlashSize, result = 0;
  switch (which) {
    case 0:
      result = check_(nullptr, hook, flags);
      break;
    case 1:
      result = update_(nullptr, hook, flags);
      break;
    case 2:
      result = read_(nullptr, &length);
      break;
    case 3:
      result = read_(readBuffer_.get(), nullptr);
      break;
  }
  AfterCall("a call with a null argument", which == 0, before);
  if (result == 0 && which != 1) Finding("a null argument was accepted");
  return result;
}

// Runs without AfterCall and is not counted as a call by RunFlashScript, so a script of version
// queries alone still ends with a check.
uint32_t FlashSession::Version() {
  if (version_() != 1) Finding("software version is not 1");
  return 1;
}

namespace {

struct Span {
  uint32_t offset, length;
};
// Parts of the flash image the library reads: record store and block, "BSA_" area and
// block, identity block, firmware volume headers, the top MiB, the whole flash.
constexpr Span kSpans[] = {
    {0x564000, 0x4000}, {0x560000, 0x10000}, {0x690000, 0x40000},  {0x698000, 0x100},
    {0xF40000, 0x70},   {0x500000, 0x48},    {0x690000, 0x48},     {0x6D0000, 0x48},
    {0xF00000, 0x48},   {0xCD0000, 0x48},    {0xF00000, 0x100000}, {0, kFlashSize},
};
constexpr uint32_t kVolumes[] = {0x500000, 0x690000, 0x6D0000, 0xF00000, 0xCD0000};
// Flash offsets at which an erase or write can be made to fail: the first block of each area.
constexpr uint32_t kAreaStarts[] = {0x500000, 0x530000, 0xF00000, 0xD90000, 0xCD0000, 0x590000,
                                    0xCC0000, 0x690000, 0x6D0000, 0x560000, 0x564000};
constexpr uint32_t kCallerIds[] = {0x0100, 0x0101, 0x0102, 0x01FF,     0x0200, 0x0202,
                                   0x2101, 0x0300, 0x0000, 0xFFFFFFFF, 0x0201, 0x00010100};
// Flag bits a tool passes; one input byte pair chooses among them.
constexpr uint32_t kFlagBits[] = {0x8,    0x10,       0x100, 0x400,   0x800, 0x1000, 0x2000,
                                  0x8000, 0x80000000, 0x1,   0x20000, 0x4,   0x10000};

// Bytes past the end of the image are dropped: four bytes at 0xFFFFFE write two.
void Patch(uint8_t *image, uint32_t offset, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size() && offset + i < kFlashSize; ++i) image[offset + i] = bytes[i];
}

// Bit i of the pair selects entry i of the table: 0x0005 takes entries 0 and 2 and gives 0x8 |
// 0x100 = 0x108. The table has twelve entries, so the top four bits have no effect.
uint32_t Flags(Script &s) {
  uint16_t bits = s.U16();
  uint32_t flags = 0;
  for (size_t i = 0; i < std::size(kFlagBits); ++i)
    if (bits & (1u << i)) flags |= kFlagBits[i];
  return flags;
}

void PatchOp(Script &s, uint8_t *image) {
  switch (s.Pick(6)) {
    case 0: {  // raw bytes somewhere in a part the library reads
      const Span &span = kSpans[s.Pick(std::size(kSpans))];
      // The start stays inside the span and the bytes are cut at its end: in the 0x70 bytes at
      // 0xF40000, a remainder of 0x68 leaves room for 8.
      uint32_t at = span.offset + s.U32() % span.length;
      std::vector<uint8_t> bytes = s.Bytes(64);
      if (bytes.size() > span.offset + span.length - at)
        bytes.resize(span.offset + span.length - at);
      Patch(image, at, bytes);
      break;
    }
    case 1: {  // one record of the record store
      // The remainder is taken first, then rounded down to a multiple of four: 0x4007 becomes 7,
      // then 4, so the record starts at 0x564004 and at least four bytes of room remain.
      uint32_t at = 0x564000 + (s.U16() % 0x4000 & ~3u);
      uint32_t tags[] = {0x46434953 /* SICF */, 0x4143414D /* MACA */, 0xFFFFFFFF, s.U32()};
      uint32_t tag = tags[s.Pick(4)];
      uint32_t room = 0x564000 + 0x4000 - at;
      // After the 8-byte tag and length, room - 8 ends the record exactly at the end of the store
      // and room - 7 one byte beyond. With room 4, room - 8 wraps to 0xFFFFFFFC. The list is
      // filled before the pick, so its reads use up input whichever entry is chosen.
      uint32_t lengths[] = {s.U8(), s.U16(), s.U32(), room - 8, room - 7, 0xFFFFFFFC};
      uint32_t length = lengths[s.Pick(6)];
      std::vector<uint8_t> record(8);
      std::memcpy(record.data(), &tag, 4);
      std::memcpy(record.data() + 4, &length, 4);
      std::vector<uint8_t> data = s.Bytes(32);
      record.insert(record.end(), data.begin(), data.end());
      if (record.size() > room) record.resize(room);
      Patch(image, at, record);
      break;
    }
    case 2: {  // a "BSA_" block anywhere in its area
      // Unlike the records above, the block may start at any byte. At 0x3FFFF the room is 1 and
      // only the 'B' is written.
      uint32_t at = s.U32() % 0x40000;
      uint32_t room = 0x40000 - at;
      uint32_t lengths[] = {0x40, s.U32(), room - 8, room - 7, 0xFFFFFFFF};
      uint32_t length = lengths[s.Pick(5)];
      std::vector<uint8_t> block = {'B', 'S', 'A', '_'};
      block.resize(8);
      std::memcpy(block.data() + 4, &length, 4);
      if (block.size() > room) block.resize(room);
      Patch(image, 0x690000 + at, block);
      break;
    }
    case 3: {  // the identity block moved within the top MiB, possibly cut at its end
      // The copy has to be taken before the old place is cleared. Patch then cuts it at the end of
      // the flash: moved to 0xFFFFC0, 0x40 of its 0x70 bytes remain.
      std::vector<uint8_t> block(image + 0xF40000, image + 0xF40000 + 0x70);
      std::memset(image + 0xF40000, 0, 9);
      Patch(image, 0xF00000 + s.U32() % 0x100000, block);
      break;
    }
    case 4: {  // one field of the identity block where the default image has it
      // A patch may run on into the next field: 24 bytes at 0x0B reach 0x22 and cover the one at
      // 0x0E too.
      uint32_t fields[] = {0x0B, 0x0E, 0x4A, 0x6A, 0x00};
      Patch(image, 0xF40000 + fields[s.Pick(5)], s.Bytes(24));
      break;
    }
    case 5:  // a firmware volume without its signature
      std::memset(image + kVolumes[s.Pick(std::size(kVolumes))] + 0x28, 0, 4);
      break;
  }
}

void HeaderOp(Script &s, uint8_t *capsule) {
  switch (s.Pick(5)) {
    case 0:
      capsule[TELM_CAPSULE_GUID_AT + s.Pick(16)] ^= static_cast<uint8_t>(1 + s.U8() % 255);
      break;
    case 1:
      Put32(capsule + TELM_CAPSULE_HEADER_SIZE_AT, s.U32());
      break;
    case 2: {
      uint32_t sizes[] = {kCapsuleSize - 1, kCapsuleSize + 1, 0, s.U32()};
      Put32(capsule + TELM_CAPSULE_IMAGE_SIZE_AT, sizes[s.Pick(4)]);
      break;
    }
    case 3: {  // the image anywhere the capsule can hold it, or beyond
      uint16_t offsets[] = {0, 0x1000, 0x0FFF, 0x1001, s.U16()};
      uint16_t offset = offsets[s.Pick(5)];
      std::memcpy(capsule + TELM_CAPSULE_IMAGE_OFFSET_AT, &offset, 2);
      break;
    }
    case 4:
      Put32(capsule + TELM_CAPSULE_FLAGS_AT, s.U32());
      break;  // flags, never read
  }
}

// These settings stay on the board for the rest of the input, so they affect the calls that follow
// and can combine.
void FirmwareOp(Script &s, sim::Board &b) {
  switch (s.Pick(7)) {
    case 0: {
      auto &secure = b.Get<sim::SecureLoadService>();
      secure.config.capability[0] = s.U8();
      secure.config.capability[1] = s.U8();
      break;
    }
    case 1:
      // Gives 1 to 258, never 0.
      b.Get<sim::SecureLoadService>().config.refuseChunk = 1 + s.U16() % 258;
      break;
    case 2:
      b.Get<sim::SecureLoadService>().config.refuseVerification = true;
      break;
    case 3:
    case 4: {
      auto &config = b.Get<sim::FlashService>().config;
      // One of the first four 4 KiB blocks of the area: for 0x500000, an input byte of 6 gives
      // 0x502000. Two of the seven picks lead here, and repeated picks add further blocks.
      uint32_t block = kAreaStarts[s.Pick(std::size(kAreaStarts))] + 0x1000 * (s.U8() % 4);
      (s.Pick(2) ? config.failEraseAt : config.failWriteAt).insert(block);
      break;
    }
    case 5: {
      auto &config = b.Get<sim::VariableService>().config;
      config.answer = static_cast<sim::VariableService::Answer>(s.Pick(3));
      config.errorCode = s.U8();
      break;
    }
    case 6: {  // the firmware's buffer tables: gone, or named at an address of the input's choice
      const char *names[] = {"QBFH", "QNVM"};
      std::string name = names[s.Pick(2)];
      auto &acpi = b.Get<sim::AcpiTables>();
      // No address, one within 64 KiB above the base of the firmware's buffers, the last page
      // below 4 GiB, or any value. The list is read from the input even when the name is then
      // removed.
      uint32_t addresses[] = {0, static_cast<uint32_t>(sim::FirmwareBuffers::kBase + s.U16()),
                              0xFFFFF000, s.U32()};
      if (s.Pick(2))
        acpi.RemoveName(name);
      else
        acpi.SetName(name, addresses[s.Pick(4)]);
      break;
    }
  }
}

}  // namespace

void FlashScript::Step(Script &s, size_t step) {
  sim::Board &b = sim::board();
  switch (step) {
    case 0:
      session_.CallerId() = kCallerIds[s.Pick(std::size(kCallerIds))];
      break;
    case 1:
      flags_ = Flags(s);
      break;
    case 2:
      hook_ = s.Pick(2) ? s.U64() | 1 : 0;
      break;
    case 3:
      PatchOp(s, target_ == PatchTarget::CapsuleImage ? session_.CapsuleImage()
                                                      : b.Get<sim::SpiFlash>().Data());
      break;
    case 4:
      HeaderOp(s, session_.Capsule());
      break;
    case 5:
      ArmBoardFault(s, b);
      break;
    case 6:
      FirmwareOp(s, b);
      break;
    case 7:
      if (MayMove()) session_.Check(flags_, hook_), called_ = true;
      break;
    case 8:
      if (MayMove()) session_.Update(flags_, hook_), called_ = true;
      break;
    case 9: {
      uint32_t lengths[] = {kFlashSize, kFlashSize - 1, 0xFFFFFFFF, kFlashSize + 1, s.U32()};
      uint32_t length = lengths[s.Pick(5)];
      if (MayMove()) session_.ReadBack(length), called_ = true;
      break;
    }
    case 10:
      session_.Version();
      break;
    case 11:
      session_.CallerId() = s.U32();
      break;
    case 12:
      session_.NullArgument(static_cast<int>(s.Pick(4)), flags_, hook_), called_ = true;
      break;
  }
}

void FlashScript::Finish() {
  if (!called_ && session_.Check(flags_, hook_) == 0) session_.Update(flags_, hook_);
}

void RunFlashScript(FlashSession &session, Script &s, PatchTarget target) {
  FreshBoard();
  session.Begin();
  FlashScript script(session, target);
  while (!s.Done()) script.Step(s, s.Pick(FlashScript::kSteps));
  script.Finish();
  session.End();
  DropBoard();
}

}  // namespace fuzzing
