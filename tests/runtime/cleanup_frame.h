/* The C side of the runtime_trims test: a frame that only cleans up on the way out. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
/* Calls callback inside a frame whose cleanup logs 'c' (sfx_log_mark) as it is left. */
void sfx_call_through_c_frame(void (*callback)(void));
/* Defined by the test program: records that a cleanup ran. */
void sfx_log_mark(char mark);
#ifdef __cplusplus
}
#endif
