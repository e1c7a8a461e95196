// Test fixture: a fresh default board, the plug-in loaded against it, and its registered items.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/item_model.h"
#include "sim/board.h"
#include "sim/host_standin.h"
#include "tests/support/loaded_library.h"

namespace support {

// One registered item, driven through its own three callbacks.
struct HostItem {
  host::RegisteredItem callbacks;

  ItemDescriptor Info() const;
  uint32_t Id() const { return Info().id; }
  ItemStatus Get(uint32_t presetValue = 0) const;
  ItemStatus Set(uint32_t value, uint32_t operation) const;
};

class BrellisTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  sim::Board &Board() { return sim::board(); }
  // Loads the plug-in now (tests change the board first where constructors must see it).
  void Load();
  void Unload();

  std::vector<HostItem> Items() const;
  std::optional<HostItem> Find(uint32_t id) const;
  HostItem Item(uint32_t id) const;  // fails the test when the id is not registered
  std::vector<uint32_t> RegisteredIds() const;
  // Debug output captured since the board was set up.
  const std::vector<std::string> &Traces() { return Board().system.debugOutput; }

  std::unique_ptr<LoadedLibrary> library_;
};

// Path of the plug-in the build made.
const char *BrellisPath();

// A trace line the plug-in writes about one item, from its printf format ("%08X" the id).
std::string TraceLine(const char *format, uint32_t id);

}  // namespace support
