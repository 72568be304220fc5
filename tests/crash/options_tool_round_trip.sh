#!/usr/bin/env bash
# Every stored crash option can be set by the options tool, and a program whose data block the
# block tool wrote from those options shows each of them as set (block tool --show); a value out
# of its field's range is refused with a message naming the field, and nothing is written.
#   options_tool_round_trip.sh OPTIONS_TOOL BLOCK_TOOL OBJCOPY
set -euo pipefail
tool=$(realpath "$1") block_tool=$(realpath "$2") objcopy=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Each field set to a value other than its default, as the user writes it, and the line the
# block then shows for it.
cases=(
  "--log-enabled 1|LogEnabled=1"
  "--filters-enabled 0|FiltersEnabled=0"
  "--log-flags 0x02|LogFlags=0x2"
  "--report-in-mail-body 1|ReportInMailBody=1"
  "--save-log 0|SaveLog=0"
  "--first-details-tab 5|FirstDetailsTab=5"
  "--freeze-seconds 7|FreezeWatch=1"
  "--freeze-seconds 7|FreezeSeconds=7"
  "--mail-sender crash@example.org|MailSender=crash@example.org"
  "--smtp-server mail.example.org|SmtpServer=mail.example.org"
  "--smtp-port 2525|SmtpPortNumber=2525"
  "--smtp-user mailer|SmtpUser=mailer"
  "--smtp-password p@ss|SmtpUserPassword=p@ss"
  "--terminate-choice 0|TerminateChoice=0"
  "--reports-kept 0|ReportsKept=1"
  "--errors-before-terminate-button 9|ErrorsBeforeTerminateButton=9"
  "--mail-recipients a@example.org;b@example.org|MailRecipients=a@example.org;b@example.org"
  "--mail-subject Crash in the field|MailSubject=Crash in the field"
  "--mail-kind 3|MailKind=3"
  "--report-fields 0xF0F0F0F0F0F0|ReportFields=0xf0f0f0f0f0f0"
  "--log-folder /tmp/crash logs|LogFolder=/tmp/crash logs"
  "--web-kind 6|WebKind=6"
  "--web-address http://127.0.0.1/mantis|WebAddress=http://127.0.0.1/mantis"
  "--web-user site|WebUser=site"
  "--web-password site-secret|WebUserPassword=site-secret"
  "--web-port 8081|WebPortNumber=8081"
  "--extra-files /tmp/a.txt;/tmp/b.txt|ExtraFiles=/tmp/a.txt;/tmp/b.txt"
  "--send-flags 0x3FF|SendFlags=0x3ff"
  "--dialog-flags 0x200|DialogFlags=0x200"
  "--dialog-auto-close-seconds 30|DialogAutoCloseSeconds=30"
  "--support-page https://example.org/support|SupportPage=https://example.org/support"
  "--web-page-template <p><%HTML_TAG%></p>|WebPageTemplate=<p><%HTML_TAG%></p>"
  "--stack-flags 0x10|StackFlags=0x10"
  "--behaviour-flags 0x0005|BehaviourFlags=0x5"
  "--leak-flags 0x01|LeakFlags=0x1"
  "--crash-loop-action 1|CrashLoopAction=1"
  "--crash-loop-count 4|CrashLoopCount=4"
  "--crash-loop-minutes 15|CrashLoopMinutes=15"
  "--build-flags 0xA5|BuildFlags=0xa5"
  "--dialog-kind 3|DialogKind=3"
  "--proxy-server proxy.example.org|ProxyServer=proxy.example.org"
  "--proxy-user proxy-user|ProxyUser=proxy-user"
  "--proxy-password proxy-secret|ProxyUserPassword=proxy-secret"
  "--proxy-port 3128|ProxyPortNumber=3128"
  "--tracker-user reporter|TrackerUser=reporter"
  "--tracker-password tracker-secret|TrackerPassword=tracker-secret"
  "--tracker-assignee developer|TrackerAssignee=developer"
  "--tracker-project Quorvel|TrackerProject=Quorvel"
  "--tracker-category Crash|TrackerCategory=Crash"
  "--tracker-trial-id 42|TrackerTrialId=42"
  "--archive-password zip-secret|ArchivePassword=zip-secret"
  "--mail-body See the attached report.|MailBody=See the attached report."
  "--texts-language Deutsch|TextsLanguage=Deutsch"
  "--text 123=Schritte|Text123=Schritte"
  "--text 0=Hinweis|Text0=Hinweis"
  "--filter 1,2,4,1,2,EAccessViolation,Bad address, sorry|Filter0=1,2,4,1,2,EAccessViolation,Bad address, sorry"
  "--filter 0,1,0,0,0,EFrozenApplication|Filter1=0,1,0,0,0,EFrozenApplication,"
)
arguments=()
for c in "${cases[@]}"; do
  setting=${c%%|*}
  arguments+=("${setting%% *}" "${setting#* }")
done
"$tool" options "${arguments[@]}"
cp "$tool" program
"$block_tool" program block --options options >/dev/null 2>&1
"$objcopy" --add-section ELDATA=block --set-section-flags ELDATA=readonly program
"$block_tool" --show program >shown.txt
for c in "${cases[@]}"; do
  grep -qFx -- "${c#*|}" shown.txt || { echo "'${c%%|*}' does not show as '${c#*|}':"; \
    grep -F -- "${c#*|}" shown.txt | head -3 || true; grep -F "$(echo "${c#*|}" | cut -d= -f1)=" shown.txt | head -1; exit 1; }
done
# Every field the block carries is listed, and a field not set keeps its default.
grep -qFx 'Text3=Error occurred' shown.txt || { echo "text 3 lost its default"; exit 1; }
[ "$(grep -c '^Text[0-9]*=' shown.txt)" -eq 158 ] || { echo "not 158 texts"; exit 1; }

# Out of range: refused with the field's name and range, and no file written.
refused() {
  local expect=$1; shift
  local status=0
  "$tool" refused "$@" >out.txt 2>err.txt || status=$?
  [ "$status" -eq 2 ] || { echo "'$*' ended with $status, not 2"; exit 1; }
  grep -qF -- "$expect" err.txt || { echo "'$*' did not say '$expect':"; cat err.txt; exit 1; }
  [ ! -e refused ] || { echo "'$*' wrote the options file"; exit 1; }
}
refused "LogFlags takes 0x0 to 0x3f" --log-flags 0x40
refused "WebKind takes 0 to 6" --web-kind 7
refused "DialogKind takes 0 to 3" --dialog-kind 4
refused "MailKind takes 0 to 3" --mail-kind 4
refused "SaveLog takes 0 or 1" --save-log 2
refused "SmtpPortNumber takes 1 to 65535" --smtp-port 0
refused "ProxyPortNumber takes 1 to 65535" --proxy-port 65536
refused "ReportFields takes 0x0 to 0xffffffffffff" --report-fields 0x1000000000000
refused "BehaviourFlags takes 0x0 to 0x1ff" --behaviour-flags 0x200
refused "ReportsKept takes 0 to 2147483647" --reports-kept 2147483648
refused "CrashLoopCount takes 0 to 2147483647" --crash-loop-count -1
refused "FirstDetailsTab takes 0 to 5" --first-details-tab 99999999999999999999999
refused "a text is NUMBER=TEXT" --text 158=x
refused "a text is NUMBER=TEXT" --text Hello
refused "a filter is ACTIVE" --filter 1,3,0,0,0,EAccessViolation
refused "a filter is ACTIVE" --filter 1,0,0,0,0,
# A good option before the bad one writes nothing either.
refused "TerminateChoice takes 0 to 2" --log-flags 0x02 --terminate-choice 3
echo "every option set, shown by the block, and refused out of range"
