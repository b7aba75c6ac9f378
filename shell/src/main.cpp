// Process entry.
#include "lib.hpp"
#include "webhost/fatal.hpp"

namespace {
// Wraps korv::run in a plain function for the process entry helper; run never returns.
void program_entry() { korv::run(); }
}  // namespace

int main() { return webhost::run_process_entry(program_entry); }
