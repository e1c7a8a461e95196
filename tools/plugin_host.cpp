#include "tools/plugin_host.h"

#include <dlfcn.h>

#include "tools/exit_codes.h"

namespace tools {

ItemStatus HostItem::Get() const {
  ItemStatus s{};
  callbacks.getItem(&s);
  return s;
}

ItemStatus HostItem::Set(uint32_t value, uint32_t operation) const {
  ItemStatus s{};
  s.value = value;
  s.operation = operation;
  callbacks.setItem(&s);
  return s;
}

PluginHost::PluginHost(const std::string &path) {
  // Must come before dlopen: items register during the load, and leftovers would pass for this
  // library's own.
  host::Clear();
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
    // The destructor does not run when a constructor throws, so the handle is closed here.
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

}  // namespace tools
