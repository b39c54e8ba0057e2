#include "cassette/tape_reader.h"
