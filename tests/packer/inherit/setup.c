/* A setup program for the packer to wrap: only its resources matter. */
int main(void) { return 0; }
