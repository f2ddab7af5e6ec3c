/*
 * Hands the command line to bench::main and returns its exit code.
 */
#include "bench/common/BenchCheck.h"

int main(int argc, char** argv) { return bench::main(argc, argv); }
