// The runtime's start-up around LaunchSetup and its default handler for failures that
// escape it.
#include "launcher/program.h"

#include <exception>

#include "format/failure.h"
#include "launcher/MainUnit.h"
#include "launcher/ending.h"
#include "launcher/session.h"
#include "rtl/lower_case.h"

namespace sfx {

std::uint32_t RunProgram(Host& host) {
  // Asks the window station first: the handler below must know whether anyone is there.
  Session session(host);
  Outcome uncaught{OutcomeKind::kUncaught};
  try {
    const LowerCase lowerCase(host, StartupLocale(host));
    return LaunchSetup(session, lowerCase);
  } catch (const Failure& failure) {
    uncaught.message = failure.Message();
  } catch (const std::exception& e) {
    uncaught.message = ExceptionText(e);
  }
  return EndRun(session, uncaught);
}

}  // namespace sfx
