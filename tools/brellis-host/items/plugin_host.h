// The plug-in loaded against the simulated board as the host library loads it, and its registered
// items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brellis/item_model.h"
#include "sim/host_standin.h"

namespace tools {

// One registered item, reached only through its own three callbacks.
struct HostItem {
  host::RegisteredItem callbacks;
  ItemDescriptor info{};

  // A data-block item's GetItem gets a buffer; block then holds the words it placed there.
  ItemStatus Get(std::vector<uint32_t> *block = nullptr) const;
  // SetItem holds the stop signals until the run ends (signal_hold.h).
  ItemStatus Set(uint32_t value, uint32_t operation) const;
  // SetItem of a data-block item with these words in its buffer.
  ItemStatus SetBlock(std::vector<uint32_t> words, uint32_t operation) const;
  const char *Name() const { return info.name ? info.name : "(header)"; }
};

class PluginHost {
 public:
  // Loads the plug-in; the board must be set up already, since constructors read it.
  // Throws FileError when the file cannot be loaded or is not the plug-in.
  explicit PluginHost(const std::string &path);
  ~PluginHost();
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;

  const std::vector<HostItem> &Items() const { return items_; }
  // Null when no item with this id is registered.
  const HostItem *Find(uint32_t id) const;
  // What the tool says of an id Find does not know: "no registered item 10080003".
  static std::string NoItem(uint32_t id);

 private:
  void *handle_ = nullptr;
  std::vector<HostItem> items_;
};

}  // namespace tools
