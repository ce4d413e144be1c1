// The library's entry: the parts of the program that embedders and tests use
// as a whole — the run driver, the command line, the output formats and the
// program's name and version.
#pragma once
#include "cli/cli_options.h"
#include "cli/run.h"
#include "cli/version.h"
#include "report/output.h"
