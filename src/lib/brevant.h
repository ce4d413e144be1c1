// The library's entry: the subsystems below it, for embedders and tests.
#pragma once
#include "cli/run.h"
#include "lib/version.h"
