// Installation of the query plug-in.
#include "zkernel/plugin.h"

#include <atomic>

namespace {
std::atomic<zpiQueryPlugin*> installedPlugin{nullptr};
std::atomic<int> installations{0};
}  // namespace

zzVirtualObjectQualifier::~zzVirtualObjectQualifier() = default;
void* zzVirtualObjectQualifier::baseDefaultZero() { return nullptr; }
zpiQueryPlugin::~zpiQueryPlugin() = default;

void zpiSetQueryPlugin(zpiQueryPlugin* plugin) {
  installedPlugin.store(plugin);
  installations.fetch_add(1);
}

namespace zk {
zpiQueryPlugin* installedQueryPlugin() { return installedPlugin.load(); }
int queryPluginInstallations() { return installations.load(); }
}  // namespace zk
