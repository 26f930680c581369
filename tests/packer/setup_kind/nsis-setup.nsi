; A real NSIS installer (Debian's makensis): it writes installed.txt with its own command line
; into $INSTDIR, without asking when started with /S. makensis -DOUTFILE=... names the output.
Unicode true
Name "NSIS Demo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\SfxNsisDemo"
RequestExecutionLevel admin
Page directory
Page instfiles
Section
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\installed.txt" w
  FileWrite $0 "$CMDLINE"
  FileClose $0
SectionEnd
