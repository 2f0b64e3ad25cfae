#pragma once

namespace ferrox {

// What an Apple partition holds, as the probes tell it (PartitionRecord's
// hfsKind): 0 no HFS at all.
inline constexpr int kHfsClassic = 1;   // HFS
inline constexpr int kHfsPlus = 2;      // HFS+
inline constexpr int kHfsX = 3;         // HFSX
inline constexpr int kHfsWrapped = 4;   // HFS+ embedded in an HFS wrapper
inline constexpr int kHfsUnknown = 5;   // an Apple partition of unknown contents

// The texts of one kind: the file-system name, the label shown when the
// kind alone names the volume, the Apple partition type, and the name the
// volume-header read gives when the header holds no name of its own.
struct HfsKindTexts {
  const char* fsName;
  const char* label;
  const char* typeText;
  const char* headerName;
};

// The texts of `kind`; any kind outside 1..4 is an Apple partition of
// unknown contents.
const HfsKindTexts& HfsTextsOf(int kind);

}  // namespace ferrox
