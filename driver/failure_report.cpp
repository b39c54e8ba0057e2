/*
 * Builds the failure report as one string, writes it, then, in an interactive session, waits for a
 * key.
 */
#include "driver/failure_report.h"

#include <cstdio>

#include "platform/console.h"

namespace morvelan::driver {

std::string failure_report_text(const Failure& failure) {
  char address[16];
  // Two four-digit fields, the colon and the terminator need 10 bytes: segment 2 and offset 5 give
  // 0002:0005.
  std::snprintf(address, sizeof address, "%04X:%04X", failure.where().segment,
                failure.where().offset);
  return std::string("\r\n") + fault_message(failure.fault()) + " in module MORVELAN at address " +
         address + "\r\n";
}

void report_failure(const Failure& failure) {
  (void)platform::write_text(failure_report_text(failure));
  closing_key_wait();
}

void closing_key_wait() {
  if (!platform::is_interactive()) return;
  if (platform::wait_for_key("\r\nHit any key to return to system") != Fault::none) return;
  (void)platform::write_text("\r\n");
}

}  // namespace morvelan::driver
