// How the flash tool words the library's answers: result names, caller ids it refuses,
// and updates in which the library leaves the writing to the calling tool.
#pragma once
#include <cstdint>
#include <string>

namespace tools {

// "RESULT_BAD_CAPSULE_HEADER"; empty for a code the library does not define.
std::string FlashResultName(uint32_t result);
// Why the check call refused this caller id (0x80000022).
std::string CallerIdRefusal(uint32_t callerId);
// Whether an update call with this caller id and flags writes the flash itself.
bool LibraryWrites(uint32_t callerId, uint32_t flags);
// Why a check was made again with UPDATE_FLAG_REPAIR_IDENTITY.
std::string RepairedIdentityNote();
// What an update call that ended with 0 without writing means for this caller id.
std::string NothingWrittenNote(uint32_t callerId);
// Why --flags cannot be passed as given: a bit that makes an update a check, or one that the
// library does not know, named with its value. Empty when every bit is a flag a tool passes.
std::string FlagsRefusal(uint32_t flags);
// "Image integrity check failed." is the library's text for several outcomes: the one this
// result stands for, in words; for "Image outdated.", why and which flag gets round it. Empty
// for any other text, or a result it does not explain.
std::string ResultReason(const std::string &message, uint32_t result);

}  // namespace tools
