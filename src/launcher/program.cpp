// The runtime's start-up around LaunchSetup and its default handler for failures that
// escape it.
#include "launcher/program.h"

#include <exception>

#include "format/failure.h"
#include "launcher/MainUnit.h"
#include "launcher/user_interface.h"
#include "rtl/lower_case.h"

namespace sfx {

namespace {
constexpr std::uint32_t kExitUncaught = 1;

void ReportUncaught(Host& host, const Text& message) {
  ShowMessageBox(host, message, u"Error", win::kMbIconError | win::kMbOk);
}
}  // namespace

std::uint32_t RunProgram(Host& host) {
  try {
    const LowerCase lowerCase(host, StartupLocale(host));
    return LaunchSetup(host, lowerCase);
  } catch (const Failure& failure) {
    ReportUncaught(host, failure.Message());
  } catch (const std::exception& e) {
    ReportUncaught(host, ExceptionText(e));
  }
  return kExitUncaught;
}

}  // namespace sfx
