; The Windows installer, made by makensis from the staged package (windows/CMakeLists.txt
; gives VERSION, STAGE, ICON and OUTFILE). It installs for the user alone, needing no
; administrator, into a folder of its own, and makes Lumitrail the screen saver as the
; saver's right-click Install does; its uninstaller takes back what it put there. The
; user's settings stay. A 64-bit installer, as the saver is: it runs where the saver
; can, and where wine has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Lumitrail"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Lumitrail"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Lumitrail"
VIAddVersionKey "FileDescription" "Lumitrail screen saver installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT License"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumitrail"
!define DESKTOP_KEY "Control Panel\Desktop"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lumitrail screen saver"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Lumitrail.scr"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Lumitrail developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The saver Windows starts, by its short path as the panel writes it.
  GetFullPathName /SHORT $0 "$INSTDIR\Lumitrail.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$0"
  ; Someone is there: the Screen Saver Settings panel, with Lumitrail chosen.
  IfSilent +2
    Exec '"$SYSDIR\rundll32.exe" desk.cpl,InstallScreenSaver $0'
SectionEnd

Section "Uninstall"
  ; Windows no longer starts it, if it is still the saver.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$INSTDIR\Lumitrail.scr"
  StrCmp $0 $1 0 +2
    DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  Delete "$INSTDIR\Lumitrail.scr"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir /r "$INSTDIR\catalogs"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
