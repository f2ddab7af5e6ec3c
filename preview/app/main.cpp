#include "preview/app/StartUp.h"

int main(int argc, char** argv)
{
    return runPreview(argc, argv);
}
