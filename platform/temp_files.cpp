// The table of live temporary files. A file made without a name has no slot until it takes
// a temporary name beside the one it replaces.
//
// A slot is free or live. A live slot holds the full name of a file that may exist: the
// table never misses a file, and the handler of interruptions, which removes the file of
// every live slot and then ends the process, may meet a name with no file (not created yet,
// or renamed already), whose removal just fails.
//
//   free -> live:  the name is written into a free slot, then the slot is marked live; then
//                  the file is created. When it cannot be, the slot is marked free again.
//   live -> free:  the file is renamed onto its final name (commit) or removed (discard),
//                  then the slot is marked free.
//
// Each change happens with the handler kept away (on POSIX a flag that the handler reads, a
// signal that comes meanwhile acted on once the change is done; on Windows the state lock
// held), so that the handler sees the table and the files agree. The name is complete before
// the slot is marked live, in case a handler ever runs in between.
#include "platform/temp_files.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morvelan::platform::temp_files {
namespace {

constexpr int kSlots = 4;
constexpr std::size_t kPathMax = 4096;

struct Slot {
  volatile std::sig_atomic_t live;
  system::PathChar path[kPathMax];
};
Slot slots[kSlots];

class HandlerExcluded {
 public:
  HandlerExcluded() { system::exclude_interrupt_handler(); }
  ~HandlerExcluded() { system::admit_interrupt_handler(); }
  HandlerExcluded(const HandlerExcluded&) = delete;
  HandlerExcluded& operator=(const HandlerExcluded&) = delete;
};

// The slot now holding `path`, or -1 when the path is too long or the table is full.
int enter(const system::Path& path) {
  if (path.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[i].live) {
      path.copy(slots[i].path, path.size());
      slots[i].path[path.size()] = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slots[i].live = 1;
      return i;
    }
  }
  return -1;
}

void leave(int& slot) {
  slots[slot].live = 0;
  slot = -1;
}

// The varying part of a temporary name, from a generator of this process seeded once (the
// clock, the process number and where the system put this program's data). The file is
// created exclusively and another name is tried when one is taken, so nothing rests on the
// name being hard to guess: the generator only makes a clash with another run unlikely, and
// it costs no system call per file (a source of the system's randomness built for each name
// took a fifth of the time of a run over thousands of small files).
std::uint64_t next_name_bits() {
  static std::uint64_t state = [] {
    static const char here = 0;
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(system::process_id()) << 40) ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here));
  }();
  // SplitMix64: every step of the state gives well-mixed bits.
  state += 0x9e3779b97f4a7c15u;
  std::uint64_t bits = state;
  bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9u;
  bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebu;
  return bits ^ (bits >> 31);
}

// The temporary file beside `final_path`: same directory, a name that the listing hides.
// Its name holds the process number and a varying part.
system::Path temp_name_for(const system::Path& final_path) {
  static const unsigned long process = system::process_id();
  const std::size_t cut = final_path.find_last_of(system::kSeparators);
  system::Path name = cut == system::Path::npos ? system::Path() : final_path.substr(0, cut + 1);
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, ".morvelan-%lu-%016llx.tmp", process,
                static_cast<unsigned long long>(next_name_bits()));
  for (const char* at = leaf; *at != '\0'; ++at) name.push_back(static_cast<system::PathChar>(*at));
  return name;
}

}  // namespace

Fault create_beside(const system::Path& final_path, std::uint32_t attributes, int& slot,
                    std::intptr_t& handle) {
  for (unsigned attempt = 0;; ++attempt) {
    const system::Path temp = temp_name_for(final_path);
    HandlerExcluded excluded;
    int entered = enter(temp);
    if (entered < 0) return Fault::bad_file_name;
    Fault fault = Fault::none;
    const system::Creation made =
        system::create_new_file(slots[entered].path, attributes, handle, fault);
    if (made == system::Creation::created) {
      slot = entered;
      return Fault::none;
    }
    leave(entered);
    if (made == system::Creation::exists && attempt < 100) continue;
    return fault;
  }
}

Fault commit(int& slot, const system::Path& final_path) {
  HandlerExcluded excluded;
  if (const Fault fault = system::rename_file(slots[slot].path, final_path.c_str());
      fault != Fault::none) {
    return fault;
  }
  leave(slot);
  return Fault::none;
}

Fault commit_new(int& slot, const system::Path& final_path) {
  HandlerExcluded excluded;
  Fault fault = Fault::none;
  switch (system::rename_new_file(slots[slot].path, final_path.c_str(), fault)) {
    case system::Creation::created:
      leave(slot);
      return Fault::none;
    case system::Creation::exists:
      return Fault::file_already_exists;
    case system::Creation::failed:
      break;
  }
  return fault;
}

bool create_unnamed(const system::Path& final_path, std::intptr_t& handle) {
  return system::create_unnamed_file(final_path, handle);
}

Fault publish(std::intptr_t& handle, const system::Path& final_path, bool replace) {
  Fault fault = Fault::none;
  switch (system::link_unnamed_file(handle, final_path.c_str(), fault)) {
    case system::Creation::created: {
      const std::intptr_t named = handle;
      handle = -1;
      // Where a write fails only at the close (not the file systems that make unnamed
      // files), the image is not left under its name. It was made by this call.
      fault = system::close_file(named);
      if (fault != Fault::none) system::remove_path(final_path.c_str());
      return fault;
    }
    case system::Creation::exists:
      if (!replace) return Fault::file_already_exists;
      break;
    case system::Creation::failed:
      return fault;
  }
  // Replacing: a name of its own beside the final name first, in the table while it lives,
  // then a rename over the final name.
  for (unsigned attempt = 0;; ++attempt) {
    const system::Path temp = temp_name_for(final_path);
    HandlerExcluded excluded;
    int slot = enter(temp);
    if (slot < 0) return Fault::bad_file_name;
    const system::Creation made = system::link_unnamed_file(handle, slots[slot].path, fault);
    if (made != system::Creation::created) {
      leave(slot);
      if (made == system::Creation::exists && attempt < 100) continue;
      return made == system::Creation::exists ? Fault::too_many_files : fault;
    }
    const std::intptr_t named = handle;
    handle = -1;
    fault = system::close_file(named);
    if (fault == Fault::none) fault = system::rename_file(slots[slot].path, final_path.c_str());
    if (fault != Fault::none) system::remove_path(slots[slot].path);
    leave(slot);
    return fault;
  }
}

void discard(int& slot) {
  if (slot < 0) return;
  HandlerExcluded excluded;
  system::remove_path(slots[slot].path);
  leave(slot);
}

void remove_all_live() {
  for (Slot& slot : slots) {
    if (slot.live) system::remove_path(slot.path);
  }
}

}  // namespace morvelan::platform::temp_files
