// The process's limit on open descriptors, which the publishing server, `save`, `exec`'s pipes,
// libcurl and the window all draw from.
#pragma once

#include <cstdint>

namespace lumtra::process {

// Raises the soft limit on open descriptors to the hard one and answers the soft limit then in
// force (unchanged when the system refuses).
uint64_t raise_descriptor_limit();

// The soft limit on open descriptors now in force.
uint64_t descriptor_limit();

}  // namespace lumtra::process
