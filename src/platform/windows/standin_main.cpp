// A placeholder desktop program: it gives the resources and the installer a
// hourloom.exe to work on until the real one replaces it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
