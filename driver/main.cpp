#include "driver/run_program.h"

int main() {
  morvelan::driver::run_program();
}
