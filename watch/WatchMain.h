#pragma once

// VLWatch from its start to its exit code.
int runWatch(int argc, char** argv);
