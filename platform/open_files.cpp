#include "platform/open_files.h"

namespace morvelan::platform::open_files {
namespace {

struct OpenFile {
  system::Path folded_path;
  FileIdentity id;
  bool live = false;
};
OpenFile table[4];

system::Path folded_full_path(const system::Path& name) {
  system::Path path = system::full_path(name);
  for (system::PathChar& ch : path) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<system::PathChar>(ch - 0x20);
  }
  return path;
}

}  // namespace

int enter(const system::Path& name, const FileIdentity& id) {
  for (int i = 0; i < static_cast<int>(sizeof table / sizeof table[0]); ++i) {
    OpenFile& entry = table[i];
    if (!entry.live) {
      entry.live = true;
      entry.folded_path = folded_full_path(name);
      entry.id = id;
      return i;
    }
  }
  return -1;
}

// The caller's variable becomes -1, so leaving twice through it cannot free a slot that another
// file has taken since.
void leave(int& slot) {
  if (slot < 0) return;
  table[slot].live = false;
  slot = -1;
}

bool holds(const system::Path& name, const FileIdentity* id) {
  const system::Path folded = folded_full_path(name);
  for (const OpenFile& entry : table) {
    if (!entry.live) continue;
    if (entry.folded_path == folded) return true;
    if (id != nullptr && entry.id == *id) return true;
  }
  return false;
}

}  // namespace morvelan::platform::open_files
