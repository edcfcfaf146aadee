#pragma once
// The metafile builders, for the tests and benchmarks that make files of
// several kinds: WmfBuilder, EmfBuilder and the EmfPlusBuilder of the EMF+
// records an EMF carries, each in a header of its own.
#include "tests/support/EmfBuilder.h"
#include "tests/support/EmfPlusBuilder.h"
#include "tests/support/WmfBuilder.h"
