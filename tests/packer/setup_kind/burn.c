/* A program laid out as a WiX Burn bundle's engine: the section ".wixburn" with the header
   Burn's binder fills in (magic, version 2, bundle code, stub size, the original checksum
   and signature, container format 1 and the containers' sizes). make_synthetic.py sets the
   stub size and the containers' sizes and appends the containers. */
#include <windows.h>

struct BurnSectionHeader {
  DWORD magic;
  DWORD version;
  GUID bundleCode;
  DWORD stubSize;
  DWORD originalChecksum;
  DWORD originalSignatureOffset;
  DWORD originalSignatureSize;
  DWORD format;
  DWORD containerCount;
  DWORD containerSizes[2];
};

__attribute__((section(".wixburn"), used)) static volatile struct BurnSectionHeader burnSection = {
    0x00f14300, 2, {0x6d1bd2a4, 0x5a0c, 0x4b7e, {0x9d, 0x41, 0x2f, 0x0e, 0x83, 0x55, 0x17, 0xc6}},
    0,          0, 0,
    0,          1, 2,
    {0, 0}};

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)line;
  (void)show;
  return (int)burnSection.format - 1;
}
