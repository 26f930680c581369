/* Test helper: a Windows service that starts programs as a deployment agent does, from a
   session no one sees, and records how each run ended. Each case runs from a window station
   of its own, made for it (never the visible WinSta0), with its standard error handle on a
   file; the service waits for it at most the case's time-out, ends it after that, and
   writes one line per case to the results file, then "done".
   Registered as: sc create NAME binpath= "service_run.exe CASES RESULTS"
   CASES (UTF-8), one case a line:  name|program|command line|stderr file|time-out in ms
   RESULTS (UTF-8), one line a case: name visible=0|1 ended=0|1 code=N   */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static wchar_t g_name[] = L"sfx-e2e-service";
static const wchar_t* g_cases;
static const wchar_t* g_results;
static SERVICE_STATUS_HANDLE g_status;

static void Report(DWORD state) {
  SERVICE_STATUS status;
  ZeroMemory(&status, sizeof status);
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status, &status);
}

static DWORD WINAPI Control(DWORD control, DWORD type, void* data, void* context) {
  (void)type;
  (void)data;
  (void)context;
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

static wchar_t* ReadAll(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD size = GetFileSize(file, NULL), got = 0;
  char* bytes = malloc(size + 1);
  if (!ReadFile(file, bytes, size, &got, NULL)) got = 0;
  CloseHandle(file);
  int units = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)got, NULL, 0);
  wchar_t* text = calloc(units + 1, sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, bytes, (int)got, text, units);
  free(bytes);
  return text;
}

static void WriteLine(HANDLE out, const wchar_t* line) {
  char bytes[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes - 2, NULL, NULL);
  if (n <= 0) return;
  bytes[n - 1] = '\n';
  DWORD written = 0;
  WriteFile(out, bytes, (DWORD)n, &written, NULL);
  FlushFileBuffers(out);
}

/* Runs one case from a new window station; fills the result line. */
static void RunCase(int index, wchar_t* fields[5], wchar_t* result, size_t size) {
  wchar_t station_name[64];
  swprintf(station_name, 64, L"sfx-case-%d-%lu", index, GetCurrentProcessId());
  HWINSTA station = CreateWindowStationW(station_name, 0, WINSTA_ALL_ACCESS, NULL);
  HWINSTA own = GetProcessWindowStation();
  USEROBJECTFLAGS flags;
  ZeroMemory(&flags, sizeof flags);
  DWORD needed = 0;
  int visible = -1;
  if (station != NULL) {
    if (GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
      visible = (flags.dwFlags & WSF_VISIBLE) != 0;
    }
    SetProcessWindowStation(station);
    CreateDesktopW(L"Default", NULL, NULL, 0, GENERIC_ALL, NULL);
    SetProcessWindowStation(own);
  }
  wchar_t desktop[96];
  swprintf(desktop, 96, L"%ls\\Default", station_name);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE error = CreateFileW(fields[3], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.lpDesktop = station != NULL ? desktop : NULL;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(fields[1], fields[2], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    swprintf(result, size, L"%ls visible=%d started=0 error=%lu", fields[0], visible,
             GetLastError());
    if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
    return;
  }
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
  DWORD timeout = wcstoul(fields[4], NULL, 10);
  int ended = WaitForSingleObject(process.hProcess, timeout) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.hProcess, 999);
    WaitForSingleObject(process.hProcess, 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  swprintf(result, size, L"%ls visible=%d ended=%d code=%lu", fields[0], visible, ended, code);
}

static void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
  (void)argc;
  (void)argv;
  g_status = RegisterServiceCtrlHandlerExW(g_name, Control, NULL);
  Report(SERVICE_RUNNING);
  HANDLE out = CreateFileW(g_results, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
  wchar_t* text = ReadAll(g_cases);
  int index = 0;
  for (wchar_t* line = text; line != NULL && *line != 0; ++index) {
    wchar_t* next = wcschr(line, L'\n');
    if (next != NULL) *next++ = 0;
    size_t length = wcslen(line);
    if (length > 0 && line[length - 1] == L'\r') line[length - 1] = 0;
    wchar_t* fields[5] = {0};
    int count = 0;
    for (wchar_t* field = line; count < 5 && field != NULL; ++count) {
      fields[count] = field;
      field = wcschr(field, L'|');
      if (field != NULL) *field++ = 0;
    }
    if (count == 5) {
      wchar_t result[1024];
      RunCase(index, fields, result, 1024);
      WriteLine(out, result);
    }
    line = next;
  }
  WriteLine(out, text == NULL ? L"no cases" : L"done");
  CloseHandle(out);
  Report(SERVICE_STOPPED);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: service_run CASES RESULTS (as a service's binpath)\n");
    return 255;
  }
  g_cases = argv[1];
  g_results = argv[2];
  SERVICE_TABLE_ENTRYW table[] = {{g_name, ServiceMain}, {NULL, NULL}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
