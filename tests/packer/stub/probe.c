/* Test stub for the packer: a small PE with a manifest resource, built for both targets.
   Run under Wine after packing, it reports what the loader finds of its own resources:
   "SFXRECORD 2096 version 256", "SFXZIPDATA 168 zlib", "MANIFEST 330", or "... absent". */
#include <stdio.h>
#include <windows.h>

static const unsigned char* Find(const wchar_t* type, const wchar_t* name, DWORD* size) {
  HRSRC res = FindResourceW(NULL, name, type);
  if (res == NULL) return NULL;
  *size = SizeofResource(NULL, res);
  HGLOBAL loaded = LoadResource(NULL, res);
  return loaded ? (const unsigned char*)LockResource(loaded) : NULL;
}

int main(void) {
  DWORD size = 0;
  const unsigned char* record = Find(MAKEINTRESOURCEW(10), L"SFXRECORD", &size);
  if (record && size >= 4)
    printf("SFXRECORD %lu version %ld\n", (unsigned long)size,
           (long)(record[0] | record[1] << 8 | record[2] << 16 | (unsigned)record[3] << 24));
  else
    printf("SFXRECORD absent\n");
  const unsigned char* data = Find(MAKEINTRESOURCEW(10), L"SFXZIPDATA", &size);
  if (data)
    printf("SFXZIPDATA %lu %s\n", (unsigned long)size,
           size >= 2 && data[0] == 0x78 && ((data[0] << 8) | data[1]) % 31 == 0 ? "zlib" : "other");
  else
    printf("SFXZIPDATA absent\n");
  if (Find(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), &size))
    printf("MANIFEST %lu\n", (unsigned long)size);
  else
    printf("MANIFEST absent\n");
  return 0;
}
