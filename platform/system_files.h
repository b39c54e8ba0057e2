// The half of the file services that each system provides, for the half that is the same on
// every system (files.cpp). Nothing outside platform/ includes this.
#pragma once

#include "platform/write_behind.h"

namespace morvelan::platform::system {

// How an image's bytes reach its file.
WriteBehind::Writer image_writer();

}  // namespace morvelan::platform::system
