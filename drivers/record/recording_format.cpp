#include "drivers/record/recording_format.h"

#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "json_fields/json_fields.h"

namespace drivers::record {
namespace {

using nlohmann::json;
using json_fields::Field;
using json_fields::FieldError;

constexpr const char *kKind = "recording";
// Larger than any mapping the libraries make (the flash window is 16 MiB); a value that
// decodes to more is not one the recorder wrote, and is refused before it is built.
constexpr uint64_t kMaxBytes = 64ull << 20;
constexpr uint64_t kU8 = UINT8_MAX, kU16 = UINT16_MAX, kU32 = UINT32_MAX, kU64 = UINT64_MAX;
constexpr size_t kStepRecordBytes = 17;

constexpr Role kIn = Role::kInput, kOut = Role::kAnswer;

// The keys of each operation, as the recorder writes them and the replayer compares and
// answers them.
constexpr KeyRule kPortRead[] = {{Key::kPort, "port", Kind::kHex, kIn, kU16, false},
                                 {Key::kWidth, "width", Kind::kCount, kIn, kU8, false},
                                 {Key::kValue, "value", Kind::kHex, kOut, kU32, false},
                                 {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kPortWrite[] = {{Key::kPort, "port", Kind::kHex, kIn, kU16, false},
                                  {Key::kValue, "value", Kind::kHex, kIn, kU32, false},
                                  {Key::kWidth, "width", Kind::kCount, kIn, kU8, false},
                                  {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kSmi[] = {{Key::kPort, "port", Kind::kHex, kIn, kU16, false},
                            {Key::kValue, "value", Kind::kHex, kIn, kU32, false},
                            {Key::kWidth, "width", Kind::kCount, kIn, kU8, false},
                            {Key::kRegisters, "registers", Kind::kWords, kIn, 7, false},
                            {Key::kRegistersOut, "registers_out", Kind::kWords, kOut, 7, false},
                            {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kMsrRead[] = {{Key::kIndex, "index", Kind::kHex, kIn, kU32, false},
                                {Key::kValue, "value", Kind::kHex, kOut, kU64, false},
                                {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kMsrWrite[] = {{Key::kIndex, "index", Kind::kHex, kIn, kU32, false},
                                 {Key::kValue, "value", Kind::kHex, kIn, kU64, false},
                                 {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
// A mapping made has its handle and its contents.
constexpr KeyRule kMap[] = {{Key::kPhys, "phys", Kind::kHex, kIn, kU64, false},
                            {Key::kLength, "length", Kind::kCount, kIn, kU32, false},
                            {Key::kOk, "ok", Kind::kFlag, kOut, 0, false},
                            {Key::kHandle, "handle", Kind::kHex, kOut, kU64, true},
                            {Key::kData, "data", Kind::kBytes, kOut, kMaxBytes, true}};
constexpr KeyRule kUnmap[] = {{Key::kHandle, "handle", Kind::kHex, kIn, kU64, false},
                              {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kAlloc[] = {{Key::kSize, "size", Kind::kCount, kIn, kU32, false},
                              {Key::kPhys, "phys", Kind::kHex, kOut, kU64, false},
                              {Key::kHandle, "handle", Kind::kHex, kOut, kU64, false}};
constexpr KeyRule kFree[] = {{Key::kHandle, "handle", Kind::kHex, kIn, kU64, false},
                             {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kStep[] = {{Key::kHook, "hook", Kind::kHex, kIn, kU64, false},
                             {Key::kRecord, "record", Kind::kBytes, kIn, kStepRecordBytes, false}};
constexpr KeyRule kDebug[] = {{Key::kText, "text", Kind::kText, kIn, 0, false}};
constexpr KeyRule kSleep[] = {{Key::kMs, "ms", Kind::kCount, kIn, kU32, false}};
constexpr KeyRule kTick[] = {{Key::kValue, "value", Kind::kCount, kOut, kU32, false}};
constexpr KeyRule kLoadLibrary[] = {{Key::kName, "name", Kind::kText, kIn, 0, false},
                                    {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kGetProc[] = {{Key::kName, "name", Kind::kText, kIn, 0, false},
                                {Key::kOk, "ok", Kind::kFlag, kOut, 0, false}};
constexpr KeyRule kCpuid[] = {{Key::kLeaf, "leaf", Kind::kHex, kIn, kU32, false},
                              {Key::kSubleaf, "subleaf", Kind::kHex, kIn, kU32, false},
                              {Key::kRegs, "regs", Kind::kWords, kOut, 4, false}};
// The table's bytes when it fitted the caller's buffer.
constexpr KeyRule kFirmwareTable[] = {{Key::kProvider, "provider", Kind::kHex, kIn, kU32, false},
                                      {Key::kId, "id", Kind::kHex, kIn, kU32, false},
                                      {Key::kSize, "size", Kind::kCount, kIn, kU32, false},
                                      {Key::kLength, "length", Kind::kCount, kOut, kU32, false},
                                      {Key::kData, "data", Kind::kBytes, kOut, kMaxBytes, true}};
constexpr KeyRule kMemWrite[] = {{Key::kHandle, "handle", Kind::kHex, kIn, kU64, false},
                                 {Key::kChanges, "changes", Kind::kChanges, kIn, kU32, false}};
constexpr KeyRule kMemAnswer[] = {{Key::kHandle, "handle", Kind::kHex, kIn, kU64, false},
                                  {Key::kChanges, "changes", Kind::kChanges, kOut, kU32, false}};

#define ROW(op, name, keys) {op, name, keys, std::size(keys)}
constexpr OperationRow kOperations[] = {
    ROW(Op::kPortRead, "port_read", kPortRead),
    ROW(Op::kPortWrite, "port_write", kPortWrite),
    ROW(Op::kSmi, "smi", kSmi),
    ROW(Op::kMsrRead, "msr_read", kMsrRead),
    ROW(Op::kMsrWrite, "msr_write", kMsrWrite),
    ROW(Op::kMap, "map", kMap),
    ROW(Op::kUnmap, "unmap", kUnmap),
    ROW(Op::kAlloc, "alloc", kAlloc),
    ROW(Op::kFree, "free", kFree),
    ROW(Op::kStep, "step", kStep),
    ROW(Op::kDebug, "debug", kDebug),
    ROW(Op::kSleep, "sleep", kSleep),
    ROW(Op::kTick, "tick", kTick),
    ROW(Op::kLoadLibrary, "load_library", kLoadLibrary),
    ROW(Op::kGetProc, "get_proc", kGetProc),
    ROW(Op::kCpuid, "cpuid", kCpuid),
    ROW(Op::kFirmwareTable, "firmware_table", kFirmwareTable),
    ROW(Op::kMemWrite, "mem_write", kMemWrite),
    ROW(Op::kMemAnswer, "mem_answer", kMemAnswer),
};
#undef ROW

const KeyRule *FindKey(const OperationRow &row, Key key) {
  for (size_t i = 0; i < row.keyCount; ++i)
    if (row.keys[i].key == key) return &row.keys[i];
  return nullptr;
}

const KeyRule &RuleOf(const Entry &entry, Key key) {
  const KeyRule *rule = FindKey(Operation(entry.op()), key);
  if (!rule) throw std::logic_error("a key outside its operation's row");
  return *rule;
}

std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%" PRIX64, v);
  return b;
}

std::string OperationNames() {
  std::string names;
  for (const auto &row : kOperations) names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

std::string KindText(const KeyRule &rule) {
  switch (rule.kind) {
    case Kind::kHex:
      return "a number from 0 to " + Hex(rule.max);
    case Kind::kCount:
      return "a whole number from 0 to " + std::to_string(rule.max);
    case Kind::kFlag:
      return "true or false";
    case Kind::kBytes:
      return "bytes as hexadecimal pairs (\"*XXn.\" for n bytes XX)";
    case Kind::kText:
      return "a text";
    case Kind::kWords:
      return "a list of " + std::to_string(rule.max) + " words";
    case Kind::kChanges:
      return "a list of [offset, bytes] ranges";
  }
  return "";
}

std::vector<uint8_t> ReadBytes(const Field &field, uint64_t max) {
  std::vector<uint8_t> bytes;
  if (!field.value().is_string() || !DecodeBytes(field.String(), &bytes, max))
    field.Expected("bytes as hexadecimal pairs (\"*XXn.\" for n bytes XX), at most " +
                   std::to_string(max));
  return bytes;
}

Value ReadValue(const Field &field, const KeyRule &rule) {
  using json_fields::Text;
  switch (rule.kind) {
    case Kind::kHex:
    case Kind::kCount:
      return field.Number(rule.max, Text::kAllowed);
    case Kind::kFlag:
      return field.Flag();
    case Kind::kBytes:
      return ReadBytes(field, rule.max);
    case Kind::kText:
      return field.String();
    case Kind::kWords: {
      if (field.Size() != rule.max) field.Expected(KindText(rule));
      std::vector<uint32_t> words;
      for (size_t i = 0; i < field.Size(); ++i)
        words.push_back(static_cast<uint32_t>(field.At(i).Number(UINT32_MAX, Text::kAllowed)));
      return words;
    }
    case Kind::kChanges: {
      std::vector<ByteRange> ranges;
      for (size_t i = 0; i < field.Size(); ++i) {
        const Field range = field.At(i);
        if (range.Size() != 2) range.Expected("[offset, bytes]");
        ranges.push_back({range.At(0).Number(rule.max, Text::kAllowed),
                          ReadBytes(range.At(1), kMaxBytes)});
      }
      return ranges;
    }
  }
  return uint64_t{0};
}

// What the keys of one entry must agree on.
void CheckEntry(const Entry &e, const Field &top) {
  auto refuse = [&](Key key, const std::string &why) {
    const KeyRule &rule = RuleOf(e, key);
    if (auto field = top.Optional(rule.name)) field->Refuse(why);
    throw FieldError(rule.name, "missing; " + why);
  };
  switch (e.op()) {
    case Op::kMap:
      if (!e.Flag(Key::kOk)) break;
      if (!e.Has(Key::kHandle)) refuse(Key::kHandle, "a mapping made has its handle");
      if (!e.Has(Key::kData)) refuse(Key::kData, "a mapping made has its contents");
      if (e.Bytes(Key::kData).size() != e.Number(Key::kLength))
        refuse(Key::kData, "expected the " + std::to_string(e.Number(Key::kLength)) +
                               " bytes of the mapping, not " +
                               std::to_string(e.Bytes(Key::kData).size()));
      break;
    case Op::kStep:
      if (!e.Bytes(Key::kRecord).empty() && e.Bytes(Key::kRecord).size() != kStepRecordBytes)
        refuse(Key::kRecord, "expected the 17 bytes of a step record (or none), not " +
                                 std::to_string(e.Bytes(Key::kRecord).size()));
      break;
    case Op::kFirmwareTable:
      if (e.Has(Key::kData) && (e.Bytes(Key::kData).size() != e.Number(Key::kLength) ||
                                e.Number(Key::kLength) > e.Number(Key::kSize)))
        refuse(Key::kData, "expected the table's length in bytes (" +
                               std::to_string(e.Number(Key::kLength)) +
                               "), within the caller's size (" +
                               std::to_string(e.Number(Key::kSize)) + ")");
      break;
    default:
      break;
  }
}

Entry ReadEntry(const json &document) {
  const Field top(document, "");
  top.Object();
  const Field opField = top.Member("op", "an operation (" + OperationNames() + ")");
  const OperationRow *row =
      opField.value().is_string() ? FindOperation(opField.String()) : nullptr;
  if (!row) opField.Expected("an operation (" + OperationNames() + ")");
  Entry entry(row->op);
  std::vector<std::string> unknown;
  for (const auto &[name, field] : top.Members()) {
    if (name == "op") continue;
    if (name == "n") {
      field.Number(UINT64_MAX);
      continue;
    }
    bool known = false;
    for (size_t i = 0; i < row->keyCount; ++i) known = known || name == row->keys[i].name;
    if (!known) unknown.push_back(field.path());
  }
  json_fields::RefuseUnknown(unknown);
  for (size_t i = 0; i < row->keyCount; ++i) {
    const KeyRule &rule = row->keys[i];
    auto field = top.Optional(rule.name);
    if (!field) {
      if (rule.optional) continue;
      throw FieldError(rule.name, "missing; expected " + KindText(rule));
    }
    entry.Set(rule.key, ReadValue(*field, rule));
  }
  CheckEntry(entry, top);
  return entry;
}

void ReadHeader(const json &document) {
  const Field top(document, "");
  top.Object();
  auto format = top.Optional("format");
  if (!format || format->value() != kFormatName)
    throw FieldError("format", std::string("not a driver recording: expected \"") + kFormatName +
                                   "\" on the first line");
  const Field version = top.Member("version", std::to_string(kFormatVersion));
  if (version.value() != kFormatVersion)
    version.Refuse("format version " + json_fields::Shown(version.value()) +
                   ", this build reads version " + std::to_string(kFormatVersion));
  if (auto driver = top.Optional("driver")) driver->String();
}

std::string BytesShown(const std::vector<uint8_t> &bytes) {
  constexpr size_t kShownBytes = 32;
  if (bytes.size() <= kShownBytes) return EncodeBytes(bytes.data(), bytes.size());
  return std::to_string(bytes.size()) + " bytes";
}

std::string Shown(const KeyRule &rule, const Value &value) {
  switch (rule.kind) {
    case Kind::kHex:
      return Hex(std::get<uint64_t>(value));
    case Kind::kCount:
      return std::to_string(std::get<uint64_t>(value));
    case Kind::kFlag:
      return std::get<bool>(value) ? "true" : "false";
    case Kind::kBytes:
      return BytesShown(std::get<std::vector<uint8_t>>(value));
    case Kind::kText:
      return std::get<std::string>(value);
    case Kind::kWords: {
      std::string words;
      for (uint32_t w : std::get<std::vector<uint32_t>>(value))
        words += (words.empty() ? "[" : ",") + Hex(w);
      return words + "]";
    }
    case Kind::kChanges:
      return std::to_string(std::get<std::vector<ByteRange>>(value).size()) + " ranges";
  }
  return "";
}

json Written(const KeyRule &rule, const Value &value) {
  switch (rule.kind) {
    case Kind::kHex:
      return Hex(std::get<uint64_t>(value));
    case Kind::kCount:
      return std::get<uint64_t>(value);
    case Kind::kFlag:
      return std::get<bool>(value);
    case Kind::kBytes: {
      const auto &bytes = std::get<std::vector<uint8_t>>(value);
      return EncodeBytes(bytes.data(), bytes.size());
    }
    case Kind::kText:
      return std::get<std::string>(value);
    case Kind::kWords: {
      json words = json::array();
      for (uint32_t w : std::get<std::vector<uint32_t>>(value)) words.push_back(Hex(w));
      return words;
    }
    case Kind::kChanges: {
      json ranges = json::array();
      for (const ByteRange &r : std::get<std::vector<ByteRange>>(value))
        ranges.push_back(json::array({r.offset, EncodeBytes(r.bytes.data(), r.bytes.size())}));
      return ranges;
    }
  }
  return nullptr;
}

// The byte at offset in a list of changed ranges, or none when the list leaves it as it was.
std::optional<uint8_t> ByteAt(const std::vector<ByteRange> &ranges, uint64_t offset) {
  std::optional<uint8_t> found;
  for (const ByteRange &r : ranges)
    if (offset >= r.offset && offset - r.offset < r.bytes.size()) found = r.bytes[offset - r.offset];
  return found;
}

// The first offset where two lists of ranges (ascending, as the recorder writes them) leave
// different bytes.
std::optional<uint64_t> FirstDifferingOffset(const std::vector<ByteRange> &a,
                                             const std::vector<ByteRange> &b) {
  size_t ra = 0, ia = 0, rb = 0, ib = 0;
  auto skipEmpty = [](const std::vector<ByteRange> &v, size_t &r, size_t &i) {
    while (r < v.size() && i >= v[r].bytes.size()) {
      ++r;
      i = 0;
    }
  };
  for (;;) {
    skipEmpty(a, ra, ia);
    skipEmpty(b, rb, ib);
    const bool endA = ra >= a.size(), endB = rb >= b.size();
    if (endA && endB) return std::nullopt;
    if (endA) return b[rb].offset + ib;
    if (endB) return a[ra].offset + ia;
    const uint64_t oa = a[ra].offset + ia, ob = b[rb].offset + ib;
    if (oa != ob) return std::min(oa, ob);
    if (a[ra].bytes[ia] != b[rb].bytes[ib]) return oa;
    ++ia;
    ++ib;
  }
}

std::string Pairs(const std::vector<std::optional<uint8_t>> &bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto b : bytes) {
    if (!b) {
      text += "--";
      continue;
    }
    text += kDigits[*b >> 4];
    text += kDigits[*b & 15];
  }
  return text;
}

constexpr size_t kDifferenceShown = 16;

std::string ChangesDifference(const char *name, const std::vector<ByteRange> &recorded,
                              const std::vector<ByteRange> &run) {
  auto first = FirstDifferingOffset(recorded, run);
  if (!first) return "";
  std::vector<std::optional<uint8_t>> was, now;
  for (uint64_t at = *first; at - *first < kDifferenceShown; ++at) {
    auto a = ByteAt(recorded, at), b = ByteAt(run, at);
    if (a == b) break;
    was.push_back(a);
    now.push_back(b);
  }
  const std::string recordedText = Pairs(was), runText = Pairs(now);
  const bool unchanged = (recordedText + runText).find("--") != std::string::npos;
  return std::string(name) + " differ at bytes " + Hex(*first) + ".." +
         Hex(*first + was.size() - 1) + " of the mapping: recorded " + recordedText +
         ", the run's " + runText + (unchanged ? " (-- left as it was)" : "");
}

std::string BytesDifference(const char *name, const std::vector<uint8_t> &recorded,
                            const std::vector<uint8_t> &run) {
  size_t first = 0;
  while (first < recorded.size() && first < run.size() && recorded[first] == run[first]) ++first;
  if (first == recorded.size() && first == run.size()) return "";
  if (first == recorded.size() || first == run.size())
    return std::string(name) + ": recorded " + std::to_string(recorded.size()) +
           " bytes, the run's " + std::to_string(run.size()) + ", alike up to byte " +
           std::to_string(first);
  std::vector<std::optional<uint8_t>> was, now;
  for (size_t at = first; at < recorded.size() && at < run.size() &&
                          recorded[at] != run[at] && at - first < kDifferenceShown;
       ++at) {
    was.push_back(recorded[at]);
    now.push_back(run[at]);
  }
  return std::string(name) + " differ at bytes " + Hex(first) + ".." +
         Hex(first + was.size() - 1) + ": recorded " + Pairs(was) + ", the run's " + Pairs(now);
}

}  // namespace

const OperationRow &Operation(Op op) {
  for (const auto &row : kOperations)
    if (row.op == op) return row;
  throw std::logic_error("an operation without its row");
}

const OperationRow *FindOperation(std::string_view name) {
  for (const auto &row : kOperations)
    if (name == row.name) return &row;
  return nullptr;
}

bool Entry::Has(Key key) const {
  for (const auto &[k, v] : values_)
    if (k == key) return true;
  return false;
}

const Value &Entry::Get(Key key) const {
  for (const auto &[k, v] : values_)
    if (k == key) return v;
  throw std::logic_error(std::string("entry without its key ") + RuleOf(*this, key).name);
}

uint64_t Entry::Number(Key key) const { return std::get<uint64_t>(Get(key)); }
bool Entry::Flag(Key key) const { return std::get<bool>(Get(key)); }
const std::vector<uint8_t> &Entry::Bytes(Key key) const {
  return std::get<std::vector<uint8_t>>(Get(key));
}
const std::string &Entry::Text(Key key) const { return std::get<std::string>(Get(key)); }
const std::vector<uint32_t> &Entry::Words(Key key) const {
  return std::get<std::vector<uint32_t>>(Get(key));
}
const std::vector<ByteRange> &Entry::Changes(Key key) const {
  return std::get<std::vector<ByteRange>>(Get(key));
}

Entry &Entry::Set(Key key, Value value) & {
  for (auto &[k, v] : values_)
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  values_.emplace_back(key, std::move(value));
  return *this;
}

std::string EntryLine(const Entry &entry, uint64_t n) {
  json line{{"op", Operation(entry.op()).name}, {"n", n}};
  for (const auto &[key, value] : entry.Values()) {
    const KeyRule &rule = RuleOf(entry, key);
    line[rule.name] = Written(rule, value);
  }
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string HeaderLine(const char *driver) {
  return json{{"format", kFormatName}, {"version", kFormatVersion}, {"driver", driver}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

bool ParseRecording(const std::string &text, const std::string &name, std::vector<Entry> *entries,
                    std::string *error) {
  namespace jf = json_fields;
  entries->clear();
  uint64_t line = 0;
  bool header = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string lineText = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (lineText.empty()) continue;
    json document;
    std::string problem;
    if (!jf::Parse(lineText, &document, &problem, line)) {
      *error = jf::Unusable(kKind, name, problem);
      return false;
    }
    try {
      if (!header) {
        ReadHeader(document);
        header = true;
        continue;
      }
      Entry entry = ReadEntry(document);
      entry.line = line;
      entries->push_back(std::move(entry));
    } catch (const FieldError &e) {
      *error = jf::Unusable(kKind, name, e, line);
      return false;
    }
  }
  if (!header) {
    *error = jf::Unusable(kKind, name, "it is empty: expected a \"" + std::string(kFormatName) +
                                           "\" header line");
    return false;
  }
  return true;
}

bool ReadRecording(const std::string &path, std::vector<Entry> *entries, std::string *error) {
  // A recording of a whole flash update is tens of MiB; one a hundred times that is not one
  // the recorder wrote.
  constexpr uintmax_t kMaxFileSize = 4ull << 30;
  std::string text, problem;
  if (!json_fields::ReadText(path, kMaxFileSize, kKind, &text, &problem)) {
    *error = json_fields::Unusable(kKind, path, problem);
    return false;
  }
  return ParseRecording(text, path, entries, error);
}

bool SameInputs(const Entry &run, const Entry &recorded) {
  if (run.op() != recorded.op()) return false;
  for (const auto &[key, value] : run.Values()) {
    if (RuleOf(run, key).role != Role::kInput) continue;
    bool same = false;
    for (const auto &[k, v] : recorded.Values()) same = same || (k == key && v == value);
    if (!same) return false;
  }
  return true;
}

std::string Describe(const Entry &entry) {
  const OperationRow &row = Operation(entry.op());
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto &[key, value] : entry.Values()) {
    const KeyRule &rule = RuleOf(entry, key);
    shown.emplace_back(rule.name, Shown(rule, value));
  }
  std::sort(shown.begin(), shown.end());
  std::string text = row.name;
  for (const auto &[name, value] : shown) text += " " + name + "=" + value;
  return text;
}

std::string Difference(const Entry &recorded, const Entry &run) {
  if (recorded.op() != run.op()) return "";
  for (const auto &[key, value] : run.Values()) {
    const KeyRule &rule = RuleOf(run, key);
    if (!recorded.Has(key)) return "";
    switch (rule.kind) {
      case Kind::kBytes:
        if (auto d = BytesDifference(rule.name, recorded.Bytes(key), run.Bytes(key)); !d.empty())
          return d;
        break;
      case Kind::kChanges:
        if (auto d = ChangesDifference(rule.name, recorded.Changes(key), run.Changes(key));
            !d.empty())
          return d;
        break;
      default:
        // Numbers, flags, texts and words show in the descriptions themselves.
        break;
    }
  }
  return "";
}

std::string EncodeBytes(const uint8_t *data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  size_t i = 0;
  while (i < length) {
    size_t run = 1;
    while (i + run < length && data[i + run] == data[i]) ++run;
    if (run >= 8) {
      out += '*';
      out += kDigits[data[i] >> 4];
      out += kDigits[data[i] & 15];
      out += std::to_string(run);
      out += '.';
      i += run;
      continue;
    }
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
    ++i;
  }
  return out;
}

bool DecodeBytes(const std::string &text, std::vector<uint8_t> *out, uint64_t limit) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    bool run = text[i] == '*';
    if (run) ++i;
    if (i + 2 > text.size()) return false;
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    i += 2;
    uint8_t byte = static_cast<uint8_t>(hi << 4 | lo);
    size_t count = 1;
    if (run) {
      size_t digits = 0;
      count = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10) {
        count = count * 10 + static_cast<size_t>(text[i++] - '0');
        ++digits;
      }
      if (i >= text.size() || text[i] != '.' || count == 0 || count > (1u << 30)) return false;
      ++i;
    }
    if (count > limit - out->size()) return false;
    out->insert(out->end(), count, byte);
  }
  return true;
}

std::vector<ByteRange> ChangedRanges(const uint8_t *now, std::vector<uint8_t> &shadow) {
  std::vector<ByteRange> ranges;
  const size_t n = shadow.size();
  if (std::memcmp(now, shadow.data(), n) == 0) return ranges;
  size_t i = 0;
  while (i < n) {
    if (now[i] == shadow[i]) {
      ++i;
      continue;
    }
    const size_t from = i;
    while (i < n && now[i] != shadow[i]) ++i;
    ranges.push_back({from, std::vector<uint8_t>(now + from, now + i)});
  }
  std::memcpy(shadow.data(), now, n);
  return ranges;
}

bool ApplyRanges(const std::vector<ByteRange> &ranges, uint8_t *to, std::vector<uint8_t> &shadow) {
  for (const ByteRange &r : ranges)
    if (r.offset > shadow.size() || r.bytes.size() > shadow.size() - r.offset) return false;
  for (const ByteRange &r : ranges) {
    if (r.bytes.empty()) continue;
    std::memcpy(to + r.offset, r.bytes.data(), r.bytes.size());
    std::memcpy(shadow.data() + r.offset, r.bytes.data(), r.bytes.size());
  }
  return true;
}

}  // namespace drivers::record
