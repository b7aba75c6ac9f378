// The desktop shell's operations.
#pragma once

#include "webhost/command.hpp"

namespace korv {

// Assembles the application and runs its event loop; never returns.
[[noreturn]] void run();

// The command handler: takes the application's own commands by name and
// spawns them; answers false for any other name.
bool dispatch_command(webhost::CommandRequest request);

}  // namespace korv
