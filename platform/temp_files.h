// The temporary files that become images: created beside the final name, moved onto it by a
// rename, removed by the handler of interruptions while they live.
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
// Removes the file and lets it go. Nothing for slot -1.
void discard(int& slot);

// For the handler of interruptions, with the handler excluded from nothing else: removes
// every live temporary file.
void remove_all_live();

}  // namespace morvelan::platform::temp_files
