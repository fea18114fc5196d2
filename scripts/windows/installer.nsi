; The panel's Windows installer (NSIS 3, 64-bit, per machine). Built by scripts/windows/package,
; which passes:
;   VERSION           the version text, e.g. 1.0.0
;   VERSION_QUAD      Windows' four-number file version, e.g. 1.0.0.1
;   FILES_NSH         generated: the File commands of the deploy folder
;   PROGRAM_NSH       generated: the REMOVE_PROGRAM_FILES macro (the program's files, never the
;                     server's cluster or logs)
;   OUT_FILE          the installer to write
;   SIGN_UNINSTALLER  optional: a command that signs the uninstaller, called as CMD
;                     --sign-uninstaller FILE before the uninstaller is packed in
;
; Silent install: /VERYSILENT (what the panel's self-update passes, with /NORESTART /SP-) or
; NSIS's own /S. Nothing here ever restarts Windows, so /NORESTART and /SP- need no handling.
; Silent uninstall: Uninstall.exe /S (keeps the server's cluster).

Unicode true
Target amd64-unicode
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef VERSION | VERSION_QUAD | FILES_NSH | PROGRAM_NSH | OUT_FILE
  !error "build with scripts/windows/package"
!endif

!define PRODUCT "Brevant MDM"
!define PUBLISHER "Brevant"
!define PANEL_EXE "brevant-panel.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define PG "$INSTDIR\runtime\postgres"
; How long the panel and its server get to let go of their files (steps of half a second).
!define RELEASE_STEPS 120

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '"${SIGN_UNINSTALLER}" --sign-uninstaller "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include "${PROGRAM_NSH}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------------------------
; Shared by the installer and the uninstaller (NSIS wants the uninstaller's functions named un.*).

!macro SHARED_FUNCTIONS un
  ; Both run elevated, per machine, in the 64-bit registry, and on 64-bit Windows only.
  Function ${un}Prepare
    SetRegView 64
    SetShellVarContext all
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is installed for all users: run this as an administrator." /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
  FunctionEnd

  ; The panel's database server, if it runs from this folder: stopped through its own control
  ; program, which is bounded by its -t and here by nsExec's timeout besides. A failure (a stale
  ; lock file, say) is only reported; the wait for the server's program after it is what counts.
  Function ${un}StopServer
    ${If} ${FileExists} "${PG}\data\postmaster.pid"
    ${AndIf} ${FileExists} "${PG}\bin\pg_ctl.exe"
      DetailPrint "Stopping the database server"
      nsExec::ExecToLog /TIMEOUT=60000 '"${PG}\bin\pg_ctl.exe" stop -D "${PG}\data" -m fast -w -t 10'
      Pop $0
      DetailPrint "pg_ctl stop: $0"
    ${EndIf}
  FunctionEnd

  ; Waits, a bounded time, until no running program holds the program file on the stack: Windows
  ; refuses to open a running program for writing.
  Function ${un}WaitForRelease
    Exch $R3
    Push $R0
    Push $R4
    StrCpy $R0 0
    ${Do}
      ${IfNot} ${FileExists} $R3
        ${Break}
      ${EndIf}
      ClearErrors
      FileOpen $R4 $R3 a
      ${IfNot} ${Errors}
        FileClose $R4
        ${Break}
      ${EndIf}
      ${If} $R0 == 0
        DetailPrint "Waiting for $R3 to exit"
      ${EndIf}
      IntOp $R0 $R0 + 1
      ${If} $R0 >= ${RELEASE_STEPS}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Close ${PRODUCT} and try again ($R3 is in use)." /SD IDCANCEL IDRETRY retry
        DetailPrint "$R3 is still in use: giving up"
        SetErrorLevel 5 ; ERROR_ACCESS_DENIED
        Abort "$R3 is in use"
        retry:
        StrCpy $R0 0
      ${EndIf}
      Sleep 500
    ${Loop}
    Pop $R4
    Pop $R0
    Pop $R3
  FunctionEnd

  ; Before the program's files are touched: the panel gone (the self-update starts the installer
  ; and then quits, so it is usually gone within seconds; waiting for it first also means it no
  ; longer restarts its server), its server stopped, and the server's programs released (the
  ; launcher the panel starts the server through ends a moment after the server).
  Function ${un}ReleaseProgramFiles
    Push "$INSTDIR\${PANEL_EXE}"
    Call ${un}WaitForRelease
    Call ${un}StopServer
    Push "${PG}\bin\postgres.exe"
    Call ${un}WaitForRelease
    Push "${PG}\bin\postgres-launcher.exe"
    Call ${un}WaitForRelease
  FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; ---------------------------------------------------------------------------------------------

Function .onInit
  Call Prepare
  ; The panel's self-update passes Inno-style switches: /VERYSILENT is NSIS's /S.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
FunctionEnd

; The server's cluster, made once: initdb writes into data.new, which becomes data only when
; initdb succeeded, so a failure leaves no half cluster behind and the next install tries again.
; A failure does not fail the install: the panel shows the missing server.
Function InitCluster
  ${If} ${FileExists} "${PG}\data\PG_VERSION"
    DetailPrint "Keeping the existing database cluster"
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "${PG}\bin\initdb.exe"
    DetailPrint "No initdb.exe: no database cluster made"
    Return
  ${EndIf}
  ; A data folder without PG_VERSION is not a cluster; an empty one is in the way, anything else
  ; is left for an administrator to look at.
  RMDir "${PG}\data"
  ${If} ${FileExists} "${PG}\data\*.*"
    DetailPrint "${PG}\data is not a database cluster: left as it is, no cluster made"
    Return
  ${EndIf}
  RMDir /r "${PG}\data.new"
  DetailPrint "Making the database cluster"
  nsExec::Exec /TIMEOUT=600000 '"$SYSDIR\cmd.exe" /d /s /c ""${PG}\bin\initdb.exe" -D "${PG}\data.new" -U postgres -E UTF8 --auth-local=trust --auth-host=scram-sha-256 > "${PG}\initdb.log" 2>&1"'
  Pop $0
  ${If} $0 == 0
  ${AndIf} ${FileExists} "${PG}\data.new\PG_VERSION"
    ClearErrors
    Rename "${PG}\data.new" "${PG}\data"
    ${IfNot} ${Errors}
      DetailPrint "Database cluster made"
      Return
    ${EndIf}
  ${EndIf}
  DetailPrint "initdb failed ($0): see ${PG}\initdb.log"
  RMDir /r "${PG}\data.new"
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call ReleaseProgramFiles

  ; An upgrade first removes the files of the program (never the cluster, its logs or anything
  ; outside the program's own folders), then lays out this version's.
  !insertmacro REMOVE_PROGRAM_FILES
  ClearErrors
  !include "${FILES_NSH}"
  ${If} ${Errors}
    SetErrorLevel 5
    Abort "Some files could not be written."
  ${EndIf}
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${PG}\log"
  Call InitCluster
  ; The panel runs unelevated, and its server writes the cluster and its logs: the local Users
  ; group (by SID, whatever the system's language) may modify those two folders. Only those:
  ; the server's programs stay writable by administrators alone, since this installer runs them
  ; elevated. A failure is reported, not fatal.
  ${ForEach} $R0 1 2 + 1
    ${If} $R0 == 1
      StrCpy $R1 "${PG}\data"
    ${Else}
      StrCpy $R1 "${PG}\log"
    ${EndIf}
    ${If} ${FileExists} "$R1\*.*"
      nsExec::ExecToLog /TIMEOUT=120000 '"$SYSDIR\icacls.exe" "$R1" /grant *S-1-5-32-545:(OI)(CI)M /T /C /Q'
      Pop $0
      DetailPrint "icacls $R1: $0"
    ${EndIf}
  ${Next}

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PANEL_EXE}" "" "$INSTDIR\${PANEL_EXE}" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PANEL_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; ---------------------------------------------------------------------------------------------

Function un.onInit
  Call un.Prepare
FunctionEnd

Section "Uninstall"
  Call un.ReleaseProgramFiles
  !insertmacro REMOVE_PROGRAM_FILES
  Delete "${PG}\initdb.log"
  RMDir /r "${PG}\data.new"
  ; The cluster holds the panel's data: kept unless the administrator says otherwise (a silent
  ; uninstall keeps it). The user's own settings in %APPDATA% and HKCU are never touched.
  ${If} ${FileExists} "${PG}\data\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete the ${PRODUCT} database in$\r$\n${PG}\data?$\r$\n$\r$\nChoose No to keep it for a later installation." /SD IDNO IDNO keep_cluster
    RMDir /r "${PG}\data"
    RMDir /r "${PG}\log"
    keep_cluster:
  ${EndIf}
  RMDir "${PG}\log"
  RMDir "${PG}"
  RMDir "$INSTDIR\runtime"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
