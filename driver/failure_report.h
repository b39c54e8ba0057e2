// The failure report and the closing key wait.
#pragma once

#include <string>

#include "driver/failure.h"

namespace morvelan::driver {

// "\r\n" + message + " in module MORVELAN at address SSSS:OOOO" + "\r\n".
std::string failure_report_text(const Failure& failure);

// Writes the report to the console, then the closing key wait. Console errors are ignored
// here: there is nowhere left to report them.
void report_failure(const Failure& failure);

// When neither standard input nor standard output is redirected: a line end, "Hit any key
// to return to system", a key awaited without echo, and a line end.
void closing_key_wait();

}  // namespace morvelan::driver
