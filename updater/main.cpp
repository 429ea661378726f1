// update.exe: entry point.
#include "updater/updater_main.h"

int wmain(int argc, wchar_t** argv) { return ltu::updater_main(argc, argv); }
