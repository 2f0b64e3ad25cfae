/*
 * Keeps one program-wide factory and makes volume sessions from it.
 */
#include "ui/frame/volume_session.h"

namespace ferrox {
namespace {

VolumeSessionFactory& Factory() {
  static VolumeSessionFactory factory;
  return factory;
}

}  // namespace

void SetVolumeSessionFactory(VolumeSessionFactory factory) { Factory() = std::move(factory); }

// Without a factory the result is null, so callers must test it.
std::unique_ptr<VolumeSession> CreateVolumeSession() { return Factory() ? Factory()() : nullptr; }

}  // namespace ferrox
