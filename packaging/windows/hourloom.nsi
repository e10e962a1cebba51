; Hourloom's installer: per user, without elevation, into
; %LOCALAPPDATA%\Programs\Hourloom, with a Start-menu shortcut and an entry in
; Settings > Apps. Made by the CMake target `installer`, which passes:
;   VERSION, FILE_VERSION (four numbers), PUBLISHER, COPYRIGHT_YEAR,
;   STAGE (the folder of stripped programs), ICON, OUTFILE, and
;   WEBVIEW2_LOADER / WEBVIEW2_LICENSE / WEBVIEW2_NOTICE when those files are staged.
; The user's data is never touched: the database under %APPDATA% and the web
; engine's folder under %LOCALAPPDATA% outlive an uninstall, as a user who
; reinstalls expects to find their history.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Hourloom"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The named event a running Hourloom holds for its single-instance hand-over.
!define INSTANCE_EVENT "Local\Hourloom.ShowMainWindow"
!define SYNCHRONIZE 0x00100000
; Where the Evergreen WebView2 Runtime registers its version ("pv"): per
; machine (under WOW6432Node on 64-bit Windows) and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "Hourloom"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Hourloom"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Hourloom ${VERSION}"
; A file that cannot be replaced stops the installation rather than leaving
; a mix of two versions.
AllowSkipFiles off

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Hourloom"
VIAddVersionKey /LANG=1033 "FileDescription" "Hourloom Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${U+00A9} ${COPYRIGHT_YEAR} ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\hourloom.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

LangString WebView2Missing ${LANG_ENGLISH} "Hourloom shows its windows with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nHourloom has been installed, but it cannot open its windows until you install the Evergreen WebView2 Runtime from Microsoft:$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nChoose OK to open that page."
LangString HourloomRunning ${LANG_ENGLISH} "Hourloom is running and has to be closed first.$\r$\n$\r$\nRight-click its icon in the notification area, choose $\"Quit Hourloom$\", then choose Retry."

; Windows cannot replace or delete a running program's file. A running
; Hourloom is asked to end first, by the message its own "Quit" answers to
; (sent to its hidden window, found by class and title), so that an upgrade
; is one step; only if it has not ended after a while are users asked to
; quit it themselves. A silent run cannot ask and ends with exit code 2.
!define UI_WINDOW_CLASS "HourloomUiThread"
!define QUIT_MESSAGE "Hourloom.Quit"
!define QUIT_WAIT_MS 15000
!macro DEFINE_WAIT_FOR_QUIT prefix
  Function ${prefix}WaitForHourloomToQuit
    FindWindow $1 "${UI_WINDOW_CLASS}" "Hourloom"
    ${If} $1 <> 0
      System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r4) i'
      System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r4) p .r5'
      System::Call 'user32::RegisterWindowMessageW(w "${QUIT_MESSAGE}") i .r2'
      System::Call 'user32::PostMessageW(p r1, i r2, p 0, p 0)'
      ${If} $5 <> 0
        System::Call 'kernel32::WaitForSingleObject(p r5, i ${QUIT_WAIT_MS}) i'
        System::Call 'kernel32::CloseHandle(p r5)'
      ${EndIf}
    ${EndIf}
    ${Do}
      System::Call 'kernel32::OpenEventW(i ${SYNCHRONIZE}, i 0, w "${INSTANCE_EVENT}") p .r0'
      ${If} $0 == 0
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(HourloomRunning)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
      retry:
    ${Loop}
  FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_FOR_QUIT ""
!insertmacro DEFINE_WAIT_FOR_QUIT "un."

Function .onInit
  Call WaitForHourloomToQuit
FunctionEnd

; Sets $0 to the runtime's registered version, or to "" when none is: a
; missing, empty or "0.0.0.0" value means not installed.
Function FindWebView2Runtime
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; After the files are in place: Hourloom installs either way, and the user
; learns what is missing now rather than from a program that cannot open.
Function .onInstSuccess
  Call FindWebView2Runtime
  ${If} $0 == ""
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDCANCEL IDCANCEL done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    done:
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.WaitForHourloomToQuit
FunctionEnd

Section "Hourloom"
  SetOutPath "$INSTDIR"
  File "${STAGE}/hourloom.exe"
  File "${STAGE}/hourloom-cli.exe"
!ifdef WEBVIEW2_LOADER
  File "${STAGE}/WebView2Loader.dll"
!endif
!ifdef WEBVIEW2_LICENSE
  File "${STAGE}/WebView2-LICENSE.txt"
!endif
!ifdef WEBVIEW2_NOTICE
  File "${STAGE}/WebView2-NOTICE.txt"
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Hourloom.lnk" "$INSTDIR\hourloom.exe" "" "$INSTDIR\hourloom.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Hourloom"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\hourloom.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; File by file, never the whole folder: the user may have chosen a folder
  ; that holds other things too.
  Delete "$INSTDIR\hourloom.exe"
  Delete "$INSTDIR\hourloom-cli.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\WebView2-LICENSE.txt"
  Delete "$INSTDIR\WebView2-NOTICE.txt"
  Delete "$SMPROGRAMS\Hourloom.lnk"

  ; Start with Windows: only when it starts this copy, so a portable copy
  ; elsewhere keeps its own.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Hourloom"
  StrCpy $1 '"$INSTDIR\hourloom.exe"'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $3 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "Hourloom"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "Hourloom"
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Last, and only when empty: its disappearance tells that the rest is done.
  RMDir "$INSTDIR"
SectionEnd
