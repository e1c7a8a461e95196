#include "tools/brellis-host/items/plugin_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/elf_exports.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/signal_hold.h"

namespace tools {

namespace {

// Larger than any block an item of this board returns.
constexpr uint32_t kBlockCapacity = 4096;

}  // namespace

ItemStatus HostItem::Get(std::vector<uint32_t> *block) const {
  ItemStatus s{};
  std::vector<uint32_t> buffer;
  if (block && IsDataBlockItem(info)) {
    buffer.assign(kBlockCapacity / 4, 0);
    s.dataSize = kBlockCapacity;
    s.dataBuffer = buffer.data();
  }
  callbacks.getItem(&s);
  if (block) {
    block->clear();
    if (s.dataBuffer && (s.result & ~RESULT_IS_DEFAULT) == RESULT_DONE)
      block->assign(buffer.begin(), buffer.begin() + std::min(s.dataSize, kBlockCapacity) / 4);
  }
  s.dataBuffer = nullptr;
  return s;
}

// Every SetItem may write the hardware: from the first until the run ends (the state saved,
// the answer printed), a signal to stop waits, since a setting half sent can leave the
// hardware between two values.
ItemStatus HostItem::SetBlock(std::vector<uint32_t> words, uint32_t operation) const {
  HoldStopSignals("a setting is being written to the board");
  ItemStatus s{};
  s.operation = operation;
  s.dataSize = static_cast<uint32_t>(words.size() * 4);
  s.dataBuffer = words.data();
  callbacks.setItem(&s);
  s.dataBuffer = nullptr;
  return s;
}

ItemStatus HostItem::Set(uint32_t value, uint32_t operation) const {
  HoldStopSignals("a setting is being written to the board");
  ItemStatus s{};
  s.value = value;
  s.operation = operation;
  callbacks.setItem(&s);
  return s;
}

PluginHost::PluginHost(const std::string &path) {
  host::Clear();
  // Another library is not loaded at all: its initialisers would run on this board.
  if (ElfExports(path, "mainA") == false)
    throw FileError(path + " is not the plug-in: it has no mainA export");
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *why = dlerror();
    throw FileError("cannot load " + path + ": " + (why ? why : "unknown reason"));
  }
  // Any shared object with satisfied imports loads; only the plug-in has these
  // exports and registers items while it loads.
  const char *missing = !dlsym(handle_, "mainA")   ? "mainA"
                        : !dlsym(handle_, "mainW") ? "mainW"
                                                   : nullptr;
  if (missing || host::Registered().empty()) {
    dlclose(handle_);
    handle_ = nullptr;
    throw FileError(path + " is not the plug-in: " +
                    (missing ? std::string("it has no ") + missing + " export"
                             : std::string("it registered no items while loading")));
  }
  for (const auto &r : host::Registered()) {
    HostItem item{r, {}};
    r.getInfo(&item.info);
    items_.push_back(item);
  }
}

PluginHost::~PluginHost() {
  if (handle_) dlclose(handle_);
}

const HostItem *PluginHost::Find(uint32_t id) const {
  for (const auto &item : items_)
    if (item.info.id == id) return &item;
  return nullptr;
}

std::string PluginHost::NoItem(uint32_t id) { return "no registered item " + ItemIdText(id); }

}  // namespace tools
