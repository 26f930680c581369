// Present so that the format library always has an object; the record itself is header-only.
#include "format/sfx_record.h"
