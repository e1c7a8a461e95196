/*
 * Holds the variables in an ordered map and gives access to whole variables or to small fields
 * inside their data. Field reads and writes go through Find and never change a variable's size;
 * SetByte is the exception, as it creates and grows what it needs.
 */
#include "sim/firmware/variable_store.h"

namespace sim {

// Replaces an existing variable completely, attributes included; nothing of the old data is kept.
void VariableStore::Set(const Guid &guid, const std::u16string &name, std::vector<uint8_t> data,
                        uint32_t attributes) {
  variables_[Key{guid, name}] = Variable{std::move(data), attributes};
}

bool VariableStore::Erase(const Guid &guid, const std::u16string &name) {
  return variables_.erase(Key{guid, name}) == 1;
}

// The pointer stays valid while other variables are added or erased, since map nodes do not move,
// but erasing this variable ends it.
const Variable *VariableStore::Find(const Guid &guid, const std::u16string &name) const {
  auto it = variables_.find(Key{guid, name});
  return it == variables_.end() ? nullptr : &it->second;
}

Variable *VariableStore::Find(const Guid &guid, const std::u16string &name) {
  auto it = variables_.find(Key{guid, name});
  return it == variables_.end() ? nullptr : &it->second;
}

std::optional<uint32_t> VariableStore::ReadField(const Guid &guid, const std::u16string &name,
                                                 uint32_t offset, uint32_t size) const {
  const Variable *v = Find(guid, name);
  // Comparing the offset first keeps the subtraction from wrapping. With 10 bytes of data, offset
  // 8 and size 4 fail because only 2 bytes remain.
  if (!v || size == 0 || size > 4 || offset > v->data.size() || size > v->data.size() - offset)
    return std::nullopt;
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(v->data[offset + i]) << (8 * i);
  return value;
}

bool VariableStore::WriteField(const Guid &guid, const std::u16string &name, uint32_t offset,
                               uint32_t size, uint32_t value) {
  Variable *v = Find(guid, name);
  if (!v || size == 0 || size > 4 || offset > v->data.size() || size > v->data.size() - offset)
    return false;
  // Stores just the low bytes of the value: size 2 with 0x12345678 writes 78 56.
  for (uint32_t i = 0; i < size; ++i) v->data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

std::optional<uint8_t> VariableStore::Byte(const Guid &guid, const std::u16string &name,
                                           uint32_t offset) const {
  auto v = ReadField(guid, name, offset, 1);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

void VariableStore::SetByte(const Guid &guid, const std::u16string &name, uint32_t offset,
                            uint8_t value) {
  Variable *v = Find(guid, name);
  if (!v) {
    // A variable created here gets the default attributes, and Find must run again because the
    // first lookup gave null.
    Set(guid, name, {});
    v = Find(guid, name);
  }
  // Any gap up to the new byte is filled with zeros.
  if (v->data.size() <= offset) v->data.resize(offset + 1, 0);
  v->data[offset] = value;
}

std::string Narrow(const std::u16string &text) {
  std::string out;
  // Works on single UTF-16 units, so a character stored as a surrogate pair becomes two question
  // marks.
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace sim
