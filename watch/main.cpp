/*
 * Hands the process arguments to runWatch and returns its exit code.
 */
#include "watch/WatchMain.h"

int main(int argc, char** argv)
{
    return runWatch(argc, argv);
}
