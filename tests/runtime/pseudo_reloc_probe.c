/* Reads a DLL's datum without dllimport: the linker imports it automatically and patches
   the reference at start through the pseudo-relocation list, which is then not empty. It
   is only linked, for its map, never run. */
extern int sfx_imported_value;

int main(void) { return sfx_imported_value; }
