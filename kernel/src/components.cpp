// Process set-up and the component registry.
#include "zkernel/components.h"

#include <mutex>
#include <vector>

namespace {

struct Component {
  int index;
  zcmTeardownFunction teardown;
};

class ComponentRegistry {
 public:
  bool contains(int index) {
    std::lock_guard lock(mutex_);
    return find(index) != nullptr;
  }

  // A component registers once; a second registration of the same index keeps
  // the first teardown, so it is not called twice.
  void add(int index, zcmTeardownFunction teardown) {
    std::lock_guard lock(mutex_);
    if (find(index) == nullptr) components_.push_back({index, teardown});
  }

  // Takes every component out of the registry, newest first.
  std::vector<Component> takeAllNewestFirst() {
    std::lock_guard lock(mutex_);
    std::vector<Component> taken(components_.rbegin(), components_.rend());
    components_.clear();
    return taken;
  }

 private:
  const Component* find(int index) const {
    for (const Component& c : components_)
      if (c.index == index) return &c;
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<Component> components_;
};

ComponentRegistry& registry() {
  static ComponentRegistry instance;
  return instance;
}

}  // namespace

void zpiProcessInit() { zcmProcessInit(); }

void zcmProcessInit() {
  // Builds the registry now, so that its construction never races with the
  // first registration from another thread's static initialisers.
  registry();
}

bool zcmIsComponentRegistered(int componentIndex) { return registry().contains(componentIndex); }

void zcmComponentRegister(int componentIndex, zcmTeardownFunction teardown, int,
                          zcmComponentFunction, zcmComponentFunction, zcmComponentFunction) {
  registry().add(componentIndex, teardown);
}

void zcmTeardownComponents() {
  // The teardowns run outside the registry's lock: a teardown may call back
  // into the kernel, even register its component again.
  for (const Component& c : registry().takeAllNewestFirst())
    if (c.teardown != nullptr) c.teardown();
}
