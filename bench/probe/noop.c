/* The setup program of the suite's full runs: a Windows program that starts and ends with 0
   at once, so that a full run of a self-extractor (unpack, start the setup program, wait for
   it, clean up) costs the unpacking and one process start. The suite puts it first in the
   payload's setup.exe, the file's own bytes after it, so every file keeps its size. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR args, int show) {
  (void)instance, (void)previous, (void)args, (void)show;
  return 0;
}
