#pragma once

#include "extfs/ext_volume.h"
#include "present/tree_list_model.h"

namespace ferrox {

// The branch the volume tree shows after a journal scan: each root of the
// volume whose origin is the journal scan's and which is a directory
// ("JournalRoot"), with its subdirectories, under `parent`. Returns how many
// roots were inserted.
int InsertJournalBranch(ExtVolume& volume, TreeListModel& tree, TreeListItem* parent);

}  // namespace ferrox
