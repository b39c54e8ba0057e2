// The conversion of one file named by a line of the list into one cassette image.
#pragma once

#include <string>

namespace morvelan::driver {

// Converts the file named by one line of the list into base name + ".k7", in the MO
// framing. A name without a dot, or with nothing after its first dot, is skipped. A missing
// or empty file prints "Fichier non trouvé" and stops the run (FileNotFoundStop); any other
// failure ends it with the failure report (Failure). Either way no partial image is left.
void convert_listed_file(const std::string& listed_name);

}  // namespace morvelan::driver
