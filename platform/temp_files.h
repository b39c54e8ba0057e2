// The temporary files that become images: created without a name where the system can, and
// given the final name once whole; elsewhere created beside the final name, moved onto it by
// a rename, removed by the handler of interruptions while they live.
#pragma once

#include <cstdint>

#include "platform/fault.h"
#include "platform/system_files.h"

namespace morvelan::platform::temp_files {

// Creates a new file in the directory of `final_path` under a name of the program's own and
// enters it in the table. `slot` then names it in the calls below.
[[nodiscard]] Fault create_beside(const system::Path& final_path, std::uint32_t attributes,
                                  int& slot, std::intptr_t& handle);
// Renames the closed file onto `final_path` and lets it go. Left as it is on a failure.
[[nodiscard]] Fault commit(int& slot, const system::Path& final_path);
// The same, only when no entry of any kind stands under `final_path`:
// Fault::file_already_exists when one does, and the file stays in the table.
[[nodiscard]] Fault commit_new(int& slot, const system::Path& final_path);
// Where the system can, a file with no name yet in the directory of `final_path`, which
// needs no slot: nothing is left of it should the run end before it has its name. False,
// nothing created, where it cannot: create_beside then.
bool create_unnamed(const system::Path& final_path, std::intptr_t& handle);
// Gives the file from create_unnamed the name `final_path` and closes it. When an entry of
// any kind stands there: without `replace`, Fault::file_already_exists and the file stays
// open, unnamed; with it, the file takes a temporary name beside, then is renamed onto
// `final_path`. On any other failure the file stays open, unnamed.
[[nodiscard]] Fault publish(std::intptr_t& handle, const system::Path& final_path, bool replace);
// Removes the file and lets it go. Nothing for slot -1.
void discard(int& slot);

// For the handler of interruptions, with the handler excluded from nothing else: removes
// every live temporary file.
void remove_all_live();

}  // namespace morvelan::platform::temp_files
