// The files the program holds open, for the "File already open" test: a name is one of
// them when its full path with a to z folded to upper case is the same, or when it reaches
// the same file (another link, another spelling).
#pragma once

#include "platform/system_files.h"

namespace morvelan::platform::open_files {

// Enters an open file; the slot to leave it by, -1 when the table is full.
int enter(const system::Path& name, const FileIdentity& id);
// Nothing for slot -1.
void leave(int& slot);
// `id` is the identity of the file that `name` reaches, nullptr when it reaches none.
bool holds(const system::Path& name, const FileIdentity* id);

}  // namespace morvelan::platform::open_files
