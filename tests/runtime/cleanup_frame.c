/* A C frame with a cleanup and no handler, for the runtime_trims test: built with
   -fexceptions, it gets the C language's personality routine, which the x86 stub's
   runtime_trims.cpp replaces, and an exception from the callback passes through it. */
#include "runtime/cleanup_frame.h"

static void RunCleanup(char* mark) { sfx_log_mark(*mark); }

void sfx_call_through_c_frame(void (*callback)(void)) {
  __attribute__((cleanup(RunCleanup))) char mark = 'c';
  callback();
}
