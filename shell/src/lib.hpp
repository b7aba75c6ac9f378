// The desktop shell's operations.
#pragma once

namespace korv {

// Assembles the application and runs its event loop; never returns.
[[noreturn]] void run();

}  // namespace korv
