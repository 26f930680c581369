/* A program that is no setup of any kind the packer knows: what --setup-kind auto refuses,
   and the body of the Inno Setup and Burn files made to their formats' layouts. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)line;
  (void)show;
  return 0;
}
