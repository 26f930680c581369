/* A small setup program for the end-to-end tests and the demo. Packed into an archive as the
 * run file, it records that it ran, where and with which arguments, and then behaves as its
 * testsetup.cfg (next to the executable) asks: sleep, start a child that holds a file open,
 * exit with a given code. */
#include <windows.h>
// The shell header needs the types windows.h declares, so it comes after it.
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CFG_NAME L"testsetup.cfg"

typedef struct {
  wchar_t record[MAX_PATH * 2]; /* where the record lines go; relative to the exe's folder */
  DWORD sleepMs;                /* pause before exiting */
  UINT exitCode;
  wchar_t childHold[MAX_PATH * 2]; /* file a child process holds open; relative likewise */
  DWORD childMs;                   /* how long the child holds it */
} Config;

static wchar_t g_exePath[MAX_PATH * 2];
static wchar_t g_exeFolder[MAX_PATH * 2]; /* ends in '\' */

static void Utf8ToWide(const char* in, wchar_t* out, int outUnits) {
  out[0] = 0;
  MultiByteToWideChar(CP_UTF8, 0, in, -1, out, outUnits);
}

/* An absolute path stays; anything else is taken relative to the exe's folder. */
static void Resolve(const wchar_t* path, wchar_t* out, size_t outUnits) {
  wchar_t joined[MAX_PATH * 4];
  if (path[0] == L'\\' || (path[0] != 0 && path[1] == L':'))
    lstrcpynW(joined, path, MAX_PATH * 4);
  else
    _snwprintf(joined, MAX_PATH * 4, L"%ls%ls", g_exeFolder, path);
  joined[MAX_PATH * 4 - 1] = 0;
  if (!GetFullPathNameW(joined, (DWORD)outUnits, out, NULL)) lstrcpynW(out, joined, (int)outUnits);
}

static void AppendLine(const Config* cfg, const wchar_t* fmt, ...) {
  wchar_t line[4096];
  char utf8[16384];
  va_list args;
  HANDLE file;
  DWORD written;
  int bytes;
  if (!cfg->record[0]) return;
  va_start(args, fmt);
  _vsnwprintf(line, 4095, fmt, args);
  va_end(args);
  line[4095] = 0;
  bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8 - 2, NULL, NULL);
  if (bytes <= 0) return;
  utf8[bytes - 1] = '\n';
  file = CreateFileW(cfg->record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteFile(file, utf8, (DWORD)bytes, &written, NULL);
  CloseHandle(file);
}

/* The whole command line as Windows gave it, however long: "cmdline=" and its UTF-8. */
static void AppendCommandLine(const Config* cfg) {
  const wchar_t* line = GetCommandLineW();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
  char* utf8 = (char*)malloc((size_t)bytes + 16);
  HANDLE file;
  DWORD written;
  if (!cfg->record[0] || !utf8) return;
  memcpy(utf8, "cmdline=", 8);
  WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8 + 8, bytes, NULL, NULL);
  utf8[8 + bytes - 1] = '\n';
  file = CreateFileW(cfg->record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, utf8, (DWORD)(8 + bytes), &written, NULL);
    CloseHandle(file);
  }
  free(utf8);
}

static void ReadConfig(Config* cfg) {
  wchar_t cfgPath[MAX_PATH * 2];
  char line[2048];
  FILE* in;
  memset(cfg, 0, sizeof *cfg);
  _snwprintf(cfgPath, MAX_PATH * 2, L"%ls%ls", g_exeFolder, CFG_NAME);
  in = _wfopen(cfgPath, L"rb");
  if (!in) return;
  while (fgets(line, sizeof line, in)) {
    char* value = strchr(line, '=');
    wchar_t wide[MAX_PATH * 2];
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (!value) continue;
    *value++ = 0;
    Utf8ToWide(value, wide, MAX_PATH * 2);
    if (!strcmp(line, "record"))
      Resolve(wide, cfg->record, MAX_PATH * 2);
    else if (!strcmp(line, "sleep_ms"))
      cfg->sleepMs = (DWORD)strtoul(value, NULL, 10);
    else if (!strcmp(line, "exit"))
      cfg->exitCode = (UINT)strtoul(value, NULL, 10);
    else if (!strcmp(line, "child_hold"))
      Resolve(wide, cfg->childHold, MAX_PATH * 2);
    else if (!strcmp(line, "child_ms"))
      cfg->childMs = (DWORD)strtoul(value, NULL, 10);
  }
  fclose(in);
}

/* Child mode: testsetup --hold <file> <ms> <event>: opens the file without delete sharing,
 * signals the parent through the inherited event, holds the file, ends. */
static int HoldFile(int argc, wchar_t** argv) {
  HANDLE file, ready;
  if (argc < 5) return 2;
  file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, NULL);
  ready = (HANDLE)(ULONG_PTR)_wcstoui64(argv[4], NULL, 10);
  SetEvent(ready);
  if (file == INVALID_HANDLE_VALUE) return 3;
  Sleep((DWORD)wcstoul(argv[3], NULL, 10));
  CloseHandle(file);
  return 0;
}

/* Starts a copy of this program from the temporary folder, so that only the held file, not
 * the program's own image, is in use in the setup folder; waits until the child holds it. */
static void StartHoldingChild(const Config* cfg) {
  wchar_t temp[MAX_PATH], copy[MAX_PATH * 2], cmd[MAX_PATH * 6];
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  STARTUPINFOW si;
  PROCESS_INFORMATION pi;
  HANDLE ready = CreateEventW(&inherit, TRUE, FALSE, NULL);
  GetTempPathW(MAX_PATH, temp);
  _snwprintf(copy, MAX_PATH * 2, L"%lstestsetup-child-%lu.exe", temp, GetCurrentProcessId());
  CopyFileW(g_exePath, copy, FALSE);
  _snwprintf(cmd, MAX_PATH * 6, L"\"%ls\" --hold \"%ls\" %lu %llu", copy, cfg->childHold,
             cfg->childMs, (unsigned long long)(ULONG_PTR)ready);
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CreateProcessW(copy, cmd, NULL, NULL, TRUE, 0, NULL, temp, &si, &pi)) {
    AppendLine(cfg, L"child-failed=%lu", GetLastError());
    return;
  }
  WaitForSingleObject(ready, 30000);
  AppendLine(cfg, L"child=%lu", pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR cmdLine, int show) {
  Config cfg;
  wchar_t cwd[MAX_PATH * 2];
  wchar_t** argv;
  wchar_t* slash;
  int argc, i;
  (void)instance, (void)previous, (void)cmdLine;

  argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 2 && !wcscmp(argv[1], L"--hold")) return HoldFile(argc, argv);

  GetModuleFileNameW(NULL, g_exePath, MAX_PATH * 2);
  lstrcpynW(g_exeFolder, g_exePath, MAX_PATH * 2);
  slash = wcsrchr(g_exeFolder, L'\\');
  if (slash) slash[1] = 0;
  ReadConfig(&cfg);

  GetCurrentDirectoryW(MAX_PATH * 2, cwd);
  AppendLine(&cfg, L"ran=%lu", GetCurrentProcessId());
  AppendLine(&cfg, L"exe=%ls", g_exePath);
  AppendLine(&cfg, L"cwd=%ls", cwd);
  AppendLine(&cfg, L"show=%d", show);
  AppendCommandLine(&cfg);
  AppendLine(&cfg, L"argc=%d", argc - 1);
  for (i = 1; i < argc; ++i) AppendLine(&cfg, L"arg=%ls", argv[i]);

  if (cfg.childHold[0]) StartHoldingChild(&cfg);
  if (cfg.sleepMs) Sleep(cfg.sleepMs);
  AppendLine(&cfg, L"end=%u", cfg.exitCode);
  LocalFree(argv);
  ExitProcess(cfg.exitCode);
}
