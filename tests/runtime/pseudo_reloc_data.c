/* A DLL's exported datum. pseudo_reloc_probe.c reads it without dllimport, so its link
   gets a pseudo-relocation: the case the stub's link check must refuse. */
__declspec(dllexport) int sfx_imported_value = 7;
