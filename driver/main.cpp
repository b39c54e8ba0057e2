#include "driver/run_batch.h"

int main() {
  morvelan::driver::run_batch();
}
