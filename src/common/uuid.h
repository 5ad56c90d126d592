#pragma once
#include <string>

namespace orvanel {

// A random (version 4) UUID in lower-case 8-4-4-4-12 form, from the OS random source.
std::string new_uuid_v4();

}  // namespace orvanel
