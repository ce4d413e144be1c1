// The program's entry. Everything it does, including ending quietly with
// status 101 when the console has gone away, lives in cli::main_entry so that
// tests and embedders share it.
#include "cli/run.h"

int main(int argc, char** argv) { return brevant::cli::main_entry(argc, argv); }
