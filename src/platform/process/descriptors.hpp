// The process's limit on open descriptors, which the publishing server, `save`, `exec`'s pipes,
// libcurl and the window all draw from.
#pragma once

#include <cstdint>

namespace lumtra::process {

// Raises the soft limit on open descriptors to the hard one and answers the soft limit then in
// force (unchanged when the system refuses). The soft limit found at the first raise is kept for
// the programs this process starts (see restore_descriptor_limit).
uint64_t raise_descriptor_limit();

// The soft limit on open descriptors now in force.
uint64_t descriptor_limit();

// In a child between fork and exec: puts back the soft limit the program was started with, if it
// was raised, since other programs expect the usual limit (select() fails on descriptors past
// 1,024; some close every descriptor up to the limit). Safe to call there: system calls only.
void restore_descriptor_limit();

}  // namespace lumtra::process
