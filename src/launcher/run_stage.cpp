// Placeholder until the elevated run lands: the run ends quietly.
#include "launcher/run_stage.h"

namespace sfx {

void RunSetupStage(Host&, const Text&, const Text&, const Text&) {}

}  // namespace sfx
