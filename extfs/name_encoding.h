#pragma once

namespace ferrox {

class ExtVolume;

// Shows every name of the volume's inode map again under the volume's
// current `utf8Names` setting, each from the raw bytes it was read with,
// so switching back and forth loses nothing (converting an already
// converted text would). Nodes whose name was given rather than read keep
// it (their raw bytes are that name).
void ReapplyNameEncoding(ExtVolume& volume);

}  // namespace ferrox
