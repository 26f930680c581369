// Placeholder until the startup stage lands: ends the run quietly.
#include "launcher/program.h"

namespace sfx {

std::uint32_t RunProgram(Host&) { return 0; }

}  // namespace sfx
