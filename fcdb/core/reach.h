// reach.h: how far into an input fcdb reads, which the input's reading and the words of a cut
// input (core/problem.cpp) both name.
#pragma once

#include "fcformat.h"

#include <cstddef>

namespace fcdb {

// The most a database can hold: its block numbers name FC_MAX_BLOCKS blocks (4 MiB). Every reading
// but recovery's reads an input that far and no further, as the filter reads no further into a file.
inline constexpr std::size_t kDatabaseReach = std::size_t{FC_MAX_BLOCKS} * FC_BLOCK_SIZE;
// How far recovery reads: four databases' worth (16 MiB), room for a whole database behind as
// much again of other bytes, or for two or three databases run together. Its scans are linear in
// what is read, so the window bounds their time and memory whatever the file's size.
inline constexpr std::size_t kRecoveryReach = 4 * kDatabaseReach;

} // namespace fcdb
