// The program's entry.
#include "cli/run.h"

int main(int argc, char** argv) { return brevant::cli::main_entry(argc, argv); }
