// The program entry of the launcher stub: lock DLL loading to System32, then run the
// program over the real host and end the process with its exit code.
#include "host/win32/win32_host.h"
#include "host/win32/windows_api.h"
#include "launcher/program.h"

namespace {

// A stub usually runs from a downloads folder, where a planted DLL could be picked up
// by name. SetDefaultDllDirectories exists from Windows 7 with KB2533623 and Windows 8;
// it is looked up so that a system without it still runs.
void RestrictDllSearchToSystem32() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return;
  FARPROC proc = ::GetProcAddress(kernel32, "SetDefaultDllDirectories");
  if (proc == nullptr) return;
  auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc));
  setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearchToSystem32();
  sfx::Win32Host host;
  ::ExitProcess(sfx::RunProgram(host));
}
