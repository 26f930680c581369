/* Test helper: adds RCDATA resources to a copy of the stub, as the packer will, through
   the host's own resource update calls and nothing else, so the stub stays otherwise as
   built.  Usage: attach_res.exe target.exe NAME file [NAME file ...]  */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void* ReadWhole(const wchar_t* path, DWORD* size) {
  FILE* f = _wfopen(path, L"rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  void* data = malloc(length > 0 ? (size_t)length : 1);
  if (data != NULL && fread(data, 1, (size_t)length, f) != (size_t)length) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = (DWORD)length;
  return data;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || argc % 2 != 0) {
    fwprintf(stderr, L"usage: attach_res target.exe NAME file [NAME file ...]\n");
    return 2;
  }
  HANDLE update = BeginUpdateResourceW(argv[1], FALSE);
  if (update == NULL) {
    fwprintf(stderr, L"BeginUpdateResourceW(%ls) failed: %lu\n", argv[1], GetLastError());
    return 1;
  }
  for (int i = 2; i < argc; i += 2) {
    DWORD size = 0;
    void* data = ReadWhole(argv[i + 1], &size);
    if (data == NULL) {
      fwprintf(stderr, L"cannot read %ls\n", argv[i + 1]);
      EndUpdateResourceW(update, TRUE);
      return 1;
    }
    BOOL ok = UpdateResourceW(update, MAKEINTRESOURCEW(10), argv[i],
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), data, size);
    free(data);
    if (!ok) {
      fwprintf(stderr, L"UpdateResourceW(%ls) failed: %lu\n", argv[i], GetLastError());
      EndUpdateResourceW(update, TRUE);
      return 1;
    }
  }
  if (!EndUpdateResourceW(update, FALSE)) {
    fwprintf(stderr, L"EndUpdateResourceW failed: %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
