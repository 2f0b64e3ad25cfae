/*
 * Keeps a count per path of the leases reading it. Lease raises the counts, Release lowers them
 * and InUse looks them up, each under the mutex of the shared table.
 */
#include "storage/source_lists.h"

#include <algorithm>
#include <utility>

namespace ferrox {

SourceLease SourceLists::Lease(const std::vector<std::string>& paths) const {
  SourceLease lease;
  lease.table_ = uses_;
  for (const auto& path : paths) {
    if (path.empty() || std::find(lease.paths_.begin(), lease.paths_.end(), path) != lease.paths_.end()) continue;
    lease.paths_.push_back(path);
  }
  const std::lock_guard lock(uses_->mutex);
  for (const auto& path : lease.paths_) ++uses_->uses[path];
  return lease;
}

std::vector<std::string> SourceLists::LoadedPaths() const {
  std::vector<std::string> paths;
  auto add = [&paths](const std::string& path) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (const auto& source : diskSources) add(source.path);
  for (const auto& volume : physicalVolumes) add(volume.devicePath);
  return paths;
}

bool SourceLists::InUse(const std::string& path) const {
  const std::lock_guard lock(uses_->mutex);
  const auto found = uses_->uses.find(path);
  return found != uses_->uses.end() && found->second != 0;
}

SourceLease& SourceLease::operator=(SourceLease&& other) noexcept {
  if (this != &other) {
    // The old claim is given back first; overwriting paths_ would leave its counts raised for
    // good.
    Release();
    table_ = std::move(other.table_);
    paths_ = std::move(other.paths_);
  }
  return *this;
}

void SourceLease::Release() {
  if (!table_) return;
  {
    const std::lock_guard lock(table_->mutex);
    for (const auto& path : paths_) {
      const auto found = table_->uses.find(path);
      if (found == table_->uses.end()) continue;
      // With two leases on a path, the first release takes 2 to 1 and keeps the entry; the second
      // erases it.
      if (--found->second == 0) table_->uses.erase(found);
    }
  }
  // Done after the lock is released: this may be the table's last owner, and a mutex must not be
  // destroyed while held.
  table_.reset();
  paths_.clear();
}

}  // namespace ferrox
