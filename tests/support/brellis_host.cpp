#include "tests/support/brellis_host.h"

#include <cstdio>

namespace support {

const char *BrellisPath() { return BRELLIS_LIBRARY_PATH; }

std::string TraceLine(const char *format, uint32_t id) {
  char text[64];
  std::snprintf(text, sizeof text, format, id);
  return text;
}

ItemDescriptor HostItem::Info() const {
  ItemDescriptor d{};
  callbacks.getInfo(&d);
  return d;
}

// The preset patterns reveal what the callback touches: the reserved fields must come back
// unchanged, and an untouched result still reads 0x5A5A.
ItemStatus HostItem::Get(uint32_t presetValue) const {
  ItemStatus s{};
  s.result = 0x5A5A;
  s.reserved1 = 0x11111111;
  s.reserved4 = 0x44444444;
  s.reserved5 = 0x55555555;
  s.value = presetValue;
  ItemStatus *back = callbacks.getItem(&s);
  EXPECT_EQ(back, &s);
  EXPECT_EQ(s.reserved1, 0x11111111u);
  EXPECT_EQ(s.reserved4, 0x44444444u);
  EXPECT_EQ(s.reserved5, 0x55555555u);
  return s;
}

ItemStatus HostItem::Set(uint32_t value, uint32_t operation) const {
  ItemStatus s{};
  s.result = 0x5A5A;
  s.value = value;
  s.operation = operation;
  s.reserved1 = 0x11111111;
  ItemStatus *back = callbacks.setItem(&s);
  EXPECT_EQ(back, &s);
  EXPECT_EQ(s.reserved1, 0x11111111u);
  return s;
}

void BrellisTest::SetUp() {
  sim::InstallDefaultBoard(sim::board());
  host::Clear();
}

// Unload first, so mappings released while the library goes away are not counted as left behind.
void BrellisTest::TearDown() {
  Unload();
  EXPECT_TRUE(Board().memory.LiveMappings().empty()) << "mappings left behind";
  EXPECT_EQ(Board().log.Count(sim::Op::BadUnmap), 0u);
}

// A failed ASSERT returns from Load only; the calling test goes on unless it checks for the
// failure.
void BrellisTest::Load() {
  library_ = std::make_unique<LoadedLibrary>(BrellisPath());
  ASSERT_TRUE(library_->Loaded()) << library_->Error();
}

void BrellisTest::Unload() {
  if (!library_) return;
  EXPECT_TRUE(library_->Unload()) << library_->Error();
  library_.reset();
  // The registered callbacks point into the library just unloaded, so they must not outlive it.
  host::Clear();
}

std::vector<HostItem> BrellisTest::Items() const {
  std::vector<HostItem> out;
  for (const auto &r : host::Registered()) out.push_back(HostItem{r});
  return out;
}

std::optional<HostItem> BrellisTest::Find(uint32_t id) const {
  for (const auto &item : Items())
    if (item.Id() == id) return item;
  return std::nullopt;
}

// The failure is recorded without stopping the test, and the item returned then has no
// registration behind it.
HostItem BrellisTest::Item(uint32_t id) const {
  auto item = Find(id);
  if (!item) {
    ADD_FAILURE() << "item " << std::hex << id << " not registered";
    return HostItem{};
  }
  return *item;
}

std::vector<uint32_t> BrellisTest::RegisteredIds() const {
  std::vector<uint32_t> ids;
  for (const auto &item : Items()) ids.push_back(item.Id());
  return ids;
}

}  // namespace support
