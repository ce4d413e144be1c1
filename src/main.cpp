// The program's entry. Everything it does, including ending quietly with
// status 101 when the console has gone away, lives in cli::main_entry so that
// tests and embedders share it; only the program itself ends the process when
// the run returns, and so leaves what the run built to the exit, and only the
// program starts itself again for a fix run (see allocator_tuning.h).
#include "cli/run.h"
#include "support/allocator_tuning.h"
#include "support/exit_release.h"

int main(int argc, char** argv) {
  brevant::support::finish_restart();
  if (brevant::cli::asks_for_fix_run(argc, argv)) brevant::support::restart_with_huge_pages(argv);
  brevant::support::tune_allocator_for_workers();
  brevant::support::allow_release_at_exit();
  return brevant::cli::main_entry(argc, argv);
}
