/* The control of the DLL-planting test: a program that, like the stub, shows a message box,
 * but leaves the DLL search path as Windows sets it (the program's folder first). */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  MessageBoxW(NULL, L"control", L"control", MB_OK);
  return 0;
}
