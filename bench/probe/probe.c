/* The benchmark's reference programs: the least work an extractor of SFXZIPDATA has to do,
   measured in the same run, with the same toolchain, zlib and flags as the launcher stub.
     probe.exe extract   inflate the resource once and, as the bytes come, write each entry
                         as its own file (create, write, close): a stored entry as it is, a
                         deflated one inflated on the way (a second, raw inflater fed from
                         the first); then delete every file and folder again
     probe.exe archive   the launcher's order: inflate the resource into an archive file,
                         then read that file back from its start, writing each entry as its
                         own file as above; then delete the archive and everything else
     probe.exe inflate   inflate the resource into one file, then delete it
     probe.exe idle      find the resource and end: what starting a program costs
     probe.exe remove    delete "<exe>.probe\" and everything in it, walking its folders
                         (another program's extraction, removed the way the probe's own is)
   Everything lands in "<exe>.probe\" next to the executable. Exit code 0 on success. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <zlib.h>

enum { kChunk = 64 * 1024, kMaxPath = 1024 };

static const uint8_t* g_data;
static DWORD g_size;
static z_stream g_z;
static uint8_t g_out[kChunk];
static z_stream g_entry; /* the raw inflater of deflated entries */
static uint8_t g_entryOut[kChunk];
static size_t g_have, g_pos; /* inflated bytes in g_out, and how many of them are used */
static HANDLE g_archive = INVALID_HANDLE_VALUE; /* when open, bytes come from it instead */

static int Fail(const char* what) {
  MessageBoxA(NULL, what, "probe", MB_ICONERROR);
  return 1;
}

static int LoadZipData(void) {
  HRSRC found = FindResourceW(NULL, L"SFXZIPDATA", MAKEINTRESOURCEW(10));
  if (found == NULL) return 0;
  HGLOBAL loaded = LoadResource(NULL, found);
  g_size = SizeofResource(NULL, found);
  g_data = (const uint8_t*)LockResource(loaded);
  return g_data != NULL;
}

/* Inflates (or reads from the archive file) the next piece into g_out; 0 at the end. */
static int Refill(void) {
  if (g_archive != INVALID_HANDLE_VALUE) {
    DWORD got = 0;
    if (!ReadFile(g_archive, g_out, kChunk, &got, NULL)) return 0;
    g_have = got;
    g_pos = 0;
    return got > 0;
  }
  if (g_z.avail_in == 0 && g_z.next_in == NULL) {
    g_z.next_in = (Bytef*)g_data;
    g_z.avail_in = g_size;
  }
  g_z.next_out = g_out;
  g_z.avail_out = kChunk;
  int rc = inflate(&g_z, Z_NO_FLUSH);
  if (rc != Z_OK && rc != Z_STREAM_END) return 0;
  g_have = kChunk - g_z.avail_out;
  g_pos = 0;
  return g_have > 0;
}

/* Hands out up to want inflated bytes; 0 at the end of the stream. */
static size_t Take(const uint8_t** bytes, size_t want) {
  if (g_pos == g_have && !Refill()) return 0;
  size_t n = g_have - g_pos < want ? g_have - g_pos : want;
  *bytes = g_out + g_pos;
  g_pos += n;
  return n;
}

static int TakeExactly(uint8_t* into, size_t want) {
  while (want > 0) {
    const uint8_t* bytes;
    size_t n = Take(&bytes, want);
    if (n == 0) return 0;
    memcpy(into, bytes, n);
    into += n;
    want -= n;
  }
  return 1;
}

static uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

/* What was made, so that it can be removed without listing folders. */
static wchar_t** g_made;
static int* g_isFolder;
static size_t g_madeCount, g_madeCapacity;

static void Remember(const wchar_t* path, int isFolder) {
  if (g_madeCount == g_madeCapacity) {
    g_madeCapacity = g_madeCapacity ? g_madeCapacity * 2 : 1024;
    g_made = realloc(g_made, g_madeCapacity * sizeof *g_made);
    g_isFolder = realloc(g_isFolder, g_madeCapacity * sizeof *g_isFolder);
  }
  g_made[g_madeCount] = _wcsdup(path);
  g_isFolder[g_madeCount++] = isFolder;
}

static wchar_t g_lastFolder[kMaxPath];
static size_t g_rootLength;

/* Creates every folder of path below the root (up to its last '\\') once. */
static void MakeParents(wchar_t* path) {
  wchar_t* last = wcsrchr(path, L'\\');
  if (last == NULL || last < path + g_rootLength) return; /* in the root itself */
  *last = 0;
  if (wcscmp(path, g_lastFolder) != 0) {
    wcscpy(g_lastFolder, path);
    for (wchar_t* p = wcschr(path + g_rootLength, L'\\');; p = wcschr(p + 1, L'\\')) {
      if (p) *p = 0;
      if (CreateDirectoryW(path, NULL)) Remember(path, 1);
      if (!p) break;
      *p = L'\\';
    }
  }
  *last = L'\\';
}

static int WriteStored(HANDLE file, uint32_t size) {
  while (size > 0) {
    const uint8_t* bytes;
    size_t n = Take(&bytes, size);
    DWORD written;
    if (n == 0 || !WriteFile(file, bytes, (DWORD)n, &written, NULL)) return 0;
    size -= (uint32_t)n;
  }
  return 1;
}

/* Inflates packed bytes of the outer stream into size bytes of the file. */
static int WriteDeflated(HANDLE file, uint32_t packed, uint32_t size) {
  if (inflateReset(&g_entry) != Z_OK) return 0;
  uint32_t done = 0;
  for (;;) {
    if (g_entry.avail_in == 0 && packed > 0) {
      const uint8_t* bytes;
      size_t n = Take(&bytes, packed);
      if (n == 0) return 0;
      g_entry.next_in = (Bytef*)bytes;
      g_entry.avail_in = (uInt)n;
      packed -= (uint32_t)n;
    }
    g_entry.next_out = g_entryOut;
    g_entry.avail_out = kChunk;
    int rc = inflate(&g_entry, Z_NO_FLUSH);
    DWORD have = kChunk - g_entry.avail_out, written;
    if (have > 0 && !WriteFile(file, g_entryOut, have, &written, NULL)) return 0;
    done += have;
    if (rc == Z_STREAM_END) return done == size && packed == 0 && g_entry.avail_in == 0;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && packed > 0)) return 0;
  }
}

static int WriteEntry(const wchar_t* path, uint16_t method, uint32_t packed, uint32_t size) {
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  Remember(path, 0);
  int ok = method == 0 ? WriteStored(file, size) : WriteDeflated(file, packed, size);
  CloseHandle(file);
  return ok;
}

/* Walks the local headers of the archive (stored or deflated entries) as it inflates. */
static int Extract(const wchar_t* root) {
  wchar_t path[kMaxPath];
  size_t rootLength = wcslen(root);
  wcscpy(path, root);
  path[rootLength - 1] = 0;
  if (!CreateDirectoryW(path, NULL)) return 0;
  Remember(path, 1);
  path[rootLength - 1] = L'\\';
  g_rootLength = rootLength;
  for (;;) {
    uint8_t header[30];
    if (!TakeExactly(header, 4)) return 0;
    if (Le32(header) != 0x04034B50u) return Le32(header) == 0x02014B50u;
    if (!TakeExactly(header + 4, 26)) return 0;
    uint16_t method = Le16(header + 8), nameLength = Le16(header + 26);
    uint16_t extraLength = Le16(header + 28);
    uint32_t packed = Le32(header + 18), size = Le32(header + 22);
    char name[kMaxPath];
    uint8_t skip[kChunk];
    if ((method != 0 && method != 8) || nameLength >= kMaxPath || Le16(header + 6) & 8) return 0;
    if (!TakeExactly((uint8_t*)name, nameLength) || !TakeExactly(skip, extraLength)) return 0;
    int units = MultiByteToWideChar(CP_UTF8, 0, name, nameLength, path + rootLength,
                                    (int)(kMaxPath - rootLength - 1));
    path[rootLength + units] = 0;
    for (wchar_t* p = path + rootLength; *p; ++p)
      if (*p == L'/') *p = L'\\';
    MakeParents(path);
    if (name[nameLength - 1] == '/') continue;
    if (!WriteEntry(path, method, packed, size)) return 0;
  }
}

static void RemoveAll(void) {
  for (size_t i = g_madeCount; i-- > 0;) {
    if (g_isFolder[i])
      RemoveDirectoryW(g_made[i]);
    else
      DeleteFileW(g_made[i]);
  }
}

/* Deletes path (length characters, room for kMaxPath) and everything below it. */
static int RemoveTree(wchar_t* path, size_t length) {
  WIN32_FIND_DATAW found;
  if (length + 3 >= kMaxPath) return 0;
  wcscpy(path + length, L"\\*");
  HANDLE search = FindFirstFileW(path, &found);
  int ok = 1;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = found.cFileName;
      if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
      size_t nameLength = wcslen(name);
      if (length + 1 + nameLength >= kMaxPath) {
        ok = 0;
        continue;
      }
      path[length] = L'\\';
      wcscpy(path + length + 1, name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ok = RemoveTree(path, length + 1 + nameLength) && ok;
      else if (!DeleteFileW(path))
        ok = 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  path[length] = 0;
  return RemoveDirectoryW(path) && ok;
}

static int InflateToFile(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int ok = 1;
  while (Refill()) {
    DWORD written;
    if (!WriteFile(file, g_out, (DWORD)g_have, &written, NULL)) ok = 0;
  }
  CloseHandle(file);
  return ok && g_z.total_out > 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR args, int show) {
  (void)instance, (void)previous, (void)show;
  if (!LoadZipData()) return Fail("no SFXZIPDATA");
  if (wcscmp(args, L"idle") == 0) return 0;
  wchar_t root[kMaxPath];
  DWORD length = GetModuleFileNameW(NULL, root, kMaxPath - 16);
  if (length == 0) return Fail("no module path");
  if (inflateInit(&g_z) != Z_OK || inflateInit2(&g_entry, -MAX_WBITS) != Z_OK)
    return Fail("inflateInit");
  int ok;
  if (wcscmp(args, L"inflate") == 0) {
    wcscpy(root + length, L".probe");
    ok = InflateToFile(root);
    DeleteFileW(root);
  } else if (wcscmp(args, L"archive") == 0) {
    wchar_t archive[kMaxPath];
    wcscpy(archive, root);
    wcscpy(archive + length, L".archive");
    ok = InflateToFile(archive);
    g_archive = CreateFileW(archive, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    wcscpy(root + length, L".probe\\");
    ok = ok && g_archive != INVALID_HANDLE_VALUE && Extract(root);
    CloseHandle(g_archive);
    DeleteFileW(archive);
    RemoveAll();
  } else if (wcscmp(args, L"remove") == 0) {
    wcscpy(root + length, L".probe");
    ok = RemoveTree(root, wcslen(root));
  } else if (wcscmp(args, L"extract") == 0) {
    wcscpy(root + length, L".probe\\");
    ok = Extract(root);
    RemoveAll();
  } else {
    return Fail("usage: probe.exe extract|archive|inflate|remove|idle");
  }
  inflateEnd(&g_entry);
  inflateEnd(&g_z);
  return ok ? 0 : Fail("probe failed");
}
