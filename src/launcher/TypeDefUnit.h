// The launcher's types: the setup record and resource names (shared with the packer) and
// the waiter thread of the elevated run.
#pragma once

#include "format/sfx_record.h"
#include "launcher/process_wait_thread.h"
