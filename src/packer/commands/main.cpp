// The sfxpack program: arguments in UTF-8 (from wmain's UTF-16 on Windows), results on
// stdout, warnings and errors on stderr, one line each.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/utf.h"
#include "packer/commands/cli.h"

namespace {

int Main(const std::vector<std::string>& args, sfx::pack::fs::path self) {
  sfx::pack::Console console;
  console.out = [](const std::string& line) { std::fprintf(stdout, "%s\n", line.c_str()); };
  console.warn = [](const std::string& line) {
    const bool tagged = line.rfind("sfxpack: ", 0) == 0;
    std::fprintf(stderr, "%s%s\n", tagged ? "" : "sfxpack: warning: ", line.c_str());
  };
  std::error_code ec;
#ifdef _WIN32
  // The C runtime's full path of the program; argv[0] may be a bare name found on PATH.
  const wchar_t* program = _wpgmptr;  // set for a wmain program
  if (program && *program) self = sfx::pack::fs::path(program);
#else
  const auto exe = sfx::pack::fs::read_symlink("/proc/self/exe", ec);
  if (!ec) self = exe;
#endif
  if (!self.empty()) self = sfx::pack::fs::absolute(self, ec);
  return sfx::pack::RunCli(args, self, console);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring w(argv[i]);
    args.push_back(sfx::Utf16ToUtf8(std::u16string(w.begin(), w.end())));
  }
  return Main(args, argc > 0 ? sfx::pack::fs::path(argv[0]) : sfx::pack::fs::path());
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Main(args, argc > 0 ? sfx::pack::fs::path(argv[0]) : sfx::pack::fs::path());
}
#endif
