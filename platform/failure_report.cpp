/*
 * Builds the closing message for a failure from its fault and its address, and writes it to the
 * console before the wait for a key.
 */
#include "platform/failure_report.h"

#include <cstdio>

#include "platform/console.h"

namespace morvelan::platform {

std::string failure_report_text(const Failure& failure) {
  // Four hex digits on each side, as in 0012:003F, take 9 characters and the final zero.
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", failure.where().segment,
                failure.where().offset);
  return std::string("\r\n") + fault_message(failure.fault()) + " in module MORVELAN at address " +
         address + "\r\n";
}

void report_failure(const Failure& failure) {
  (void)write_text(failure_report_text(failure));
  closing_key_wait();
}

void closing_key_wait() {
  if (!is_interactive()) return;
  if (write_text("\r\nHit any key to return to system") != Fault::none) return;
  wait_for_key();
  (void)write_text("\r\n");
}

}  // namespace morvelan::platform
