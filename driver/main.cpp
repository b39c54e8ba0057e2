#include "driver/command_line.h"
#include "driver/run_program.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  morvelan::platform::adopt_arguments(argc, argv);
  // With no argument at all, the interactive run, exactly as it has always been.
  if (argc <= 1) morvelan::driver::run_program();
  return morvelan::driver::run_command_line(argc, argv);
}
