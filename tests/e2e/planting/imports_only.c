/* A program with the stub's import table (KERNEL32 and msvcrt) that does nothing: what it
 * loads is what those imports pull in before any code of a program runs. */
int main(void) { return 0; }
