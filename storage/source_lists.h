#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"

namespace ferrox {

class SourceLease;

// The results of discovery: the open sources and the physical volumes found
// on them. Each front end (the workbench, the command line) and each test
// owns one and passes it by reference; nothing is process-wide.
//
// The lists are read and changed only on the thread that owns them (the
// interface thread, the command line's main thread). A worker never walks
// them: what it reads is copied out before it starts (a record, the
// physical volumes of a logical volume), and it holds a lease on the
// sources it reads for as long as it runs, so a close of one of them is
// refused meanwhile. Leases alone may be dropped on any thread.
class SourceLists {
 public:
  SourceLists() = default;
  SourceLists(const SourceLists&) = delete;
  SourceLists& operator=(const SourceLists&) = delete;

  // Drives in ascending number, then images in the order opened.
  std::vector<DiskSource> diskSources;
  // LVM2 physical volumes in the order found.
  std::vector<LvmPhysicalVolume> physicalVolumes;
  // 0 nothing LVM found since the last reset, 1 a whole source is a
  // physical volume, 2 a partition is.
  std::uint32_t lvmDiscovery = 0;

  // The paths of every source and physical volume, each once, in list
  // order: what an output must never replace.
  std::vector<std::string> LoadedPaths() const;

  // Marks the sources at `paths` as read by one operation until the lease
  // goes.
  SourceLease Lease(const std::vector<std::string>& paths) const;
  // True while a lease names `path` (exactly as the records spell it).
  bool InUse(const std::string& path) const;

 private:
  // How many leases name each path; shared with the leases, which may
  // outlive the lists and end on a worker thread.
  struct UseTable {
    std::mutex mutex;
    std::map<std::string, std::uint32_t> uses;
  };
  friend class SourceLease;
  std::shared_ptr<UseTable> uses_ = std::make_shared<UseTable>();
};

// One operation's claim on the sources it reads (see SourceLists::Lease).
// Movable; an empty lease claims nothing.
class SourceLease {
 public:
  SourceLease() = default;
  SourceLease(SourceLease&& other) noexcept = default;
  SourceLease& operator=(SourceLease&& other) noexcept;
  SourceLease(const SourceLease&) = delete;
  SourceLease& operator=(const SourceLease&) = delete;
  ~SourceLease() { Release(); }

  // Ends the claim now.
  void Release();
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  friend class SourceLists;
  std::shared_ptr<SourceLists::UseTable> table_;
  std::vector<std::string> paths_;
};

}  // namespace ferrox
