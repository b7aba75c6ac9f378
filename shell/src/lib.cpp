#include "lib.hpp"

#include <cstdlib>

namespace korv {

void run() { std::exit(0); }

}  // namespace korv
