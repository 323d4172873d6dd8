// What the host adds to a bare "Runtime error 203": the request the heap could not meet, what it
// had free, and the least --memory setting that would have held it.
#pragma once
#include <optional>
#include <string>

#include "platform/machine.hpp"

namespace host {

// The note's line for a program that ended with `exitCode` on `machine`, or nullopt when it did
// not stop for want of heap.
std::optional<std::string> HeapNote(const pc::Machine& machine, int exitCode);

}  // namespace host
