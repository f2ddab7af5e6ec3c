#include "preview/app/StartUp.h"
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"

int main(int argc, char** argv)
{
    WizExtrZoneSheet::install();
    return runPreview(argc, argv);
}
