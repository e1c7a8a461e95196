// The driver recording's format: a header line, then one JSON object a line per operation,
// each with the keys its operation's row of kOperations names. A recording is read whole at
// load into typed entries, so that a malformed one is refused, by line and key, before any of
// it is replayed; the recorder writes entries of the same rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drivers::record {

inline constexpr const char *kFormatName = "ferrox-recording";
inline constexpr uint32_t kFormatVersion = 1;

enum class Op : uint8_t {
  kPortRead,
  kPortWrite,
  kSmi,
  kMsrRead,
  kMsrWrite,
  kMap,
  kUnmap,
  kAlloc,
  kFree,
  kStep,
  kDebug,
  kSleep,
  kTick,
  kLoadLibrary,
  kGetProc,
  kCpuid,
  kFirmwareTable,
  kMemWrite,   // what the library wrote into a shared mapping before an operation
  kMemAnswer,  // what the other side wrote into it while the operation ran
};

enum class Key : uint8_t {
  kPort,
  kWidth,
  kValue,
  kOk,
  kRegisters,
  kRegistersOut,
  kIndex,
  kPhys,
  kLength,
  kHandle,
  kData,
  kSize,
  kHook,
  kRecord,
  kText,
  kMs,
  kName,
  kLeaf,
  kSubleaf,
  kRegs,
  kProvider,
  kId,
  kChanges,
};

// How a key's value is written: a number as "0x..." text or as a JSON number, true or false,
// bytes in the byte encoding, a text, a list of 32-bit words as "0x..." texts, or the byte
// ranges of a mapping that changed.
enum class Kind : uint8_t { kHex, kCount, kFlag, kBytes, kText, kWords, kChanges };

// An input is what the run must do again to match the entry; an answer is what the replayer
// hands back.
enum class Role : uint8_t { kInput, kAnswer };

struct KeyRule {
  Key key;
  const char *name;
  Kind kind;
  Role role;
  uint64_t max;     // kHex, kCount: the largest value; kWords: the number of words
  bool optional;    // written only with some answers (the contents of a mapping made)
};

struct OperationRow {
  Op op;
  const char *name;
  const KeyRule *keys;
  size_t keyCount;
};

// One row per operation, with its keys.
const OperationRow &Operation(Op op);
const OperationRow *FindOperation(std::string_view name);

// One byte range of a mapping: where it starts and its bytes.
struct ByteRange {
  uint64_t offset;
  std::vector<uint8_t> bytes;
  bool operator==(const ByteRange &) const = default;
};
using Value = std::variant<uint64_t, bool, std::vector<uint8_t>, std::string,
                           std::vector<uint32_t>, std::vector<ByteRange>>;

// One operation, typed: only the keys of its row, each of its kind.
class Entry {
 public:
  explicit Entry(Op op) : op_(op) {}
  Op op() const { return op_; }
  uint64_t line = 0;  // in the recording; 0 for the run's own operations

  bool Has(Key key) const;
  // The value of a key the entry has; those of its row that are not optional it always has.
  uint64_t Number(Key key) const;
  bool Flag(Key key) const;
  const std::vector<uint8_t> &Bytes(Key key) const;
  const std::string &Text(Key key) const;
  const std::vector<uint32_t> &Words(Key key) const;
  const std::vector<ByteRange> &Changes(Key key) const;

  Entry &Set(Key key, Value value) &;
  Entry &&Set(Key key, Value value) && {
    Set(key, std::move(value));
    return std::move(*this);
  }
  const std::vector<std::pair<Key, Value>> &Values() const { return values_; }

 private:
  const Value &Get(Key key) const;
  Op op_;
  std::vector<std::pair<Key, Value>> values_;
};

// The entry as one line of the recording (without its newline), numbered n.
std::string EntryLine(const Entry &entry, uint64_t n);
std::string HeaderLine(const char *driver);

// Reads a whole recording. False with *error set ("the recording FILE cannot be used: line 4:
// ok: expected true or false, not \"yes\"") when any line of it is not an entry of its row.
bool ReadRecording(const std::string &path, std::vector<Entry> *entries, std::string *error);
// The same from the recording's text; name stands for the file in messages.
bool ParseRecording(const std::string &text, const std::string &name, std::vector<Entry> *entries,
                    std::string *error);

// Whether the run's operation is the recorded one: the same operation, and every input the
// run gives equal to the recorded one.
bool SameInputs(const Entry &run, const Entry &recorded);
// "port_write port=0xB2 value=0x90 width=1": the keys in alphabetical order, bytes as their
// count.
std::string Describe(const Entry &entry);
// Where two entries of the same operation differ when their descriptions do not show it (byte
// contents): "changes differ at bytes 0x10..0x13 of the mapping: recorded 01020304, the run's
// 010203FF"; empty when the descriptions differ already.
std::string Difference(const Entry &recorded, const Entry &run);

// Byte encoding used in recordings: hex pairs, and "*XXn." for n repeats of byte XX.
std::string EncodeBytes(const uint8_t *data, size_t length);
// Decoding stops with false past limit bytes.
bool DecodeBytes(const std::string &text, std::vector<uint8_t> *out, uint64_t limit = UINT64_MAX);

// The ranges where now differs from shadow; shadow is brought up to date.
std::vector<ByteRange> ChangedRanges(const uint8_t *now, std::vector<uint8_t> &shadow);
// Writes the ranges into to and shadow; false (and nothing written) when one lies beyond them.
bool ApplyRanges(const std::vector<ByteRange> &ranges, uint8_t *to, std::vector<uint8_t> &shadow);

}  // namespace drivers::record
