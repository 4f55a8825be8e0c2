; The nightly collection on Windows, offered by the installer: a scheduled task that runs
; quorvane-cli --collect on the sites file in the machine's data folder, as the Linux package's
; timer does. A silent install makes it with /TASK, or again where its sites file is (an
; upgrade, a reinstall); the uninstaller removes it only if this installer made it, and leaves
; the data folder with its reports.
!include LogicLib.nsh
!include FileFunc.nsh

!define QUORVANE_TASK "Quorvane nightly collection"
!define QUORVANE_TASK_FILE "quorvane-collect-task.xml"
!define QUORVANE_KEY "Software\Quorvane\Quorvane"

; The machine's data folder of Quorvane, in $R3.
!macro QuorvaneDataFolder
  ReadEnvStr $R3 ProgramData
  StrCpy $R3 "$R3\Quorvane"
!macroend

Function QuorvaneWriteTask
  Pop $1
  FileOpen $0 $1 w
  FileWriteWord $0 0xFEFF
  FileWriteUTF16LE $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo><Description>Collects the loggers of $R3\sites.csv</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers><CalendarTrigger><StartBoundary>2024-01-01T02:00:00</StartBoundary><RandomDelay>PT15M</RandomDelay><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger></Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals><Principal id="Author"><UserId>S-1-5-18</UserId><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings><StartWhenAvailable>true</StartWhenAvailable><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><ExecutionTimeLimit>PT12H</ExecutionTimeLimit></Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="Author"><Exec><Command>"$INSTDIR\quorvane-cli.exe"</Command>'
  FileWriteUTF16LE $0 '<Arguments>--collect "$R3\sites.csv" --into "$R3\reports" --html "$R3\overview" --metrics "$R3\metrics\quorvane.prom"</Arguments></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
FunctionEnd

Function QuorvaneOfferTask
  !insertmacro QuorvaneDataFolder
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/TASK" $R1
  ${IfNot} ${Errors}
    Goto make
  ${EndIf}
  ; An upgrade runs the old uninstaller first, which removes the task: a silent install makes
  ; it again where its sites file is, as the administrator left it.
  ${If} ${Silent}
  ${AndIf} ${FileExists} "$R3\sites.csv"
    Goto make
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "Collect the loggers of $R3\sites.csv every night at 02:00 (a scheduled task)?$\r$\n$\r$\nThe reports go to $R3\reports." /SD IDNO IDYES make
  Return
  make:
  ; The folder of the metrics is not made by the collection (on Linux systemd makes it).
  CreateDirectory "$R3\metrics"
  ; Beside the programs, for the administrator to read: what the task runs.
  Push "$INSTDIR\${QUORVANE_TASK_FILE}"
  Call QuorvaneWriteTask
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /create /tn "${QUORVANE_TASK}" /xml "$INSTDIR\${QUORVANE_TASK_FILE}" /f'
  Pop $0
  ${If} $0 == 0
    WriteRegDWORD SHCTX "${QUORVANE_KEY}" "ScheduledTask" 1
  ${Else}
    DetailPrint "The scheduled task was not made: schtasks $0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The scheduled task was not made (schtasks: $0)." /SD IDOK
  ${EndIf}
FunctionEnd

Function un.QuorvaneRemoveTask
  !insertmacro QuorvaneDataFolder
  ClearErrors
  ReadRegDWORD $0 SHCTX "${QUORVANE_KEY}" "ScheduledTask"
  ${If} $0 == 1
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn "${QUORVANE_TASK}" /f'
    Pop $0
  ${EndIf}
  Delete "$INSTDIR\${QUORVANE_TASK_FILE}"
  ; The data folders go only if they are empty: the reports are the user's.
  RMDir "$R3\metrics"
  RMDir "$R3"
FunctionEnd

; The template removes the program's own key; its vendor's key, made with it, goes too when
; nothing else is in it.
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX "Software\Quorvane"
FunctionEnd
