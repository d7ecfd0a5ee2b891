// A library that a user put in a runtime's bin folder, built as
// "tdsextra.dll": the stand-in deployment library built to import it shows
// whether the loader takes anything but the judged files from bin.
#include <windows.h>

extern "C" __declspec(dllexport) int tdsExtraMarker() { return 7; }
