// The crash library's options object: its settings with their defaults, the exception filters,
// the customised texts and where the error log is written.

#include "crash/crash_options.h"

#include "crash/crash_services.h"
#include "platform/paths.h"

#include <utility>

namespace quorvel::crash {

// --- Filters ----------------------------------------------------------------------------------

void TZidezoExceptionsFilters::Add(TZidezoExceptionFilter filter) {
    // Stores first and signals second, so that OnChanged sees the new list; the other methods that
    // change it keep this order.
    items_.push_back(std::move(filter));
    owner_->Changed();
}

void TZidezoExceptionsFilters::Delete(std::size_t index) {
    // An index past the end is ignored and signals no change.
    if (index >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    owner_->Changed();
}

void TZidezoExceptionsFilters::SetItems(std::vector<TZidezoExceptionFilter> items) {
    items_ = std::move(items);
    owner_->Changed();
}

void TZidezoExceptionsFilters::Clear() {
    items_.clear();
    owner_->Changed();
}

// --- Options ----------------------------------------------------------------------------------

TZidezoModuleOptions::TZidezoModuleOptions(std::string ownerModuleName)
    : OwnerModuleName(std::move(ownerModuleName)), OwnerModule(ModuleHandleOf(OwnerModuleName)) {
    // In a constructor virtual calls stay in this class: even for a descendant, this SetDefaults
    // runs and its closing Changed can reach only the empty OnChanged, so nothing goes to shared
    // memory yet.
    SetDefaults();
    ChangeLock = 0;
}

TZidezoModuleOptions::~TZidezoModuleOptions() {
    ChangeLock = 1;
}

void TZidezoModuleOptions::Changed() {
    // A change made under the lock is not remembered: EndChange only lowers the count, so whoever
    // held the lock must call Changed afterwards, as SetDefaults does.
    if (ChangeLock > 0) return;
    if (OwnedByThisModule()) OnChanged();
}

bool TZidezoModuleOptions::OwnedByThisModule() const {
    // Options without an owner have the handle 0 and must not signal.
    return OwnerModule != 0 && OwnerModule == ThisModuleHandle();
}

void TZidezoModuleOptions::SetActive(bool value) {
    Active = value;
    Changed();
}

void TZidezoModuleOptions::SetFreezeCheck(bool value) {
    FreezeWatch = value;
    Changed();
}

void TZidezoModuleOptions::SetReportsKept(std::int32_t value) {
    ReportsKept = value == 0 ? 1 : value;
    Changed();
}

void TZidezoModuleOptions::SetText(int number, std::string text) {
    if (number < 0 || number >= kTextCount) return;
    Texts[static_cast<std::size_t>(number)] = std::move(text);
    Changed();
}

std::string TZidezoModuleOptions::GetText(int number) const {
    if (number < 0 || number >= kTextCount) return {};
    return ExpandVariables(Texts[static_cast<std::size_t>(number)]);
}

// Active, the owner and the lock count keep their values. The values here repeat the header's
// member initialisers and replace them during construction, so change both together.
void TZidezoModuleOptions::SetDefaults() {
    BeginChange();
    ExceptionFilters.items_.clear();
    Texts = DefaultTexts();
    TextsLanguage = "English";
    LogEnabled = false;
    FiltersEnabled = true;
    LogFlags = 0x30;
    ReportInMailBody = false;
    SaveLog = true;
    FirstDetailsTab = 0;
    FreezeWatch = false;
    FreezeSeconds = 60;
    MailSender = "crash-report@localhost"; // a placeholder the build replaces
    SmtpServer.clear();
    SmtpPortNumber = 25;
    SmtpUser.clear();
    SmtpUserPassword.clear();
    TerminateChoice = 2;
    ReportsKept = 32;
    ErrorsBeforeTerminateButton = 3;
    MailRecipients.clear();
    MailSubject.clear();
    MailBody.clear();
    MailKind = 0;
    ReportFields = 0xFFFFFFFFFFFFull;
    LogFolder.clear();
    WebKind = 0;
    WebAddress.clear();
    WebUser.clear();
    WebUserPassword.clear();
    WebPortNumber = 0;
    ExtraFiles.clear();
    SendFlags = 0x0051;
    DialogFlags = 0x018F;
    DialogAutoCloseSeconds = 0;
    SupportPage.clear();
    WebPageTemplate = DefaultWebPageTemplate();
    StackFlags = 0x0F;
    BehaviourFlags = 0x0058;
    LeakFlags = 0x1E;
    CrashLoopAction = 2;
    CrashLoopCount = 10;
    CrashLoopMinutes = 1;
    BuildFlags = 1;
    DialogKind = 2;
    ProxyServer.clear();
    ProxyUser.clear();
    ProxyUserPassword.clear();
    ProxyPortNumber = 8080;
    for (std::string* s : {&TrackerUser, &TrackerPassword, &TrackerAssignee, &TrackerProject,
                           &TrackerCategory, &TrackerTrialId, &ArchivePassword, &BuildEventBefore,
                           &BuildEventSuccess, &BuildEventFailure, &ReproduceSteps})
        s->clear();
    EndChange();
    // The lock must be released first, or Changed would return at once. If a caller holds a lock
    // of its own, the count is still above 0 and the signal is left to that caller.
    Changed();
}

std::string TZidezoModuleOptions::ResolveLogPath(const std::string& fileName) const {
    std::string path;
    // The extension is tested on the setting as stored, before its variables are expanded. A
    // setting that names a file wins over both folder and name of fileName.
    if (platform::HasFileExt(LogFolder, ".elf")) {
        path = platform::NativePath(ExpandVariables(LogFolder));
    } else {
        const std::string folder =
            LogFolder.empty() ? platform::ExtractFilePath(fileName) : LogFolder;
        // LogFolder "/var/log/app" and fileName "/opt/tool/tool.elf" give "/var/log/app/tool.elf".
        path = WithTrailingDelimiter(ExpandVariables(folder)) + platform::ExtractFileName(fileName);
    }
    ForceFolders(platform::ExtractFileDir(path));
    MakeWritableFilePath(path, true, false);
    return path;
}

std::string TZidezoModuleOptions::GetLogFileName(const std::string& fileName) const {
    std::string name = fileName.empty() ? StripVSHost(GetAppFileName()) : fileName;
    name = platform::ChangeFileExt(name, ".elf");
    // The extension comes off before the computer name goes on: "tool.elf" becomes "tool_PC7.elf"
    // when SafeComputerName gives PC7. The default flags 0x30 do not hold this bit, 0x08.
    if (LogFlags & kLogComputerNameInName)
        name = platform::ChangeFileExt(name, "") + "_" + SafeComputerName() + ".elf";
    return ResolveLogPath(name);
}

} // namespace quorvel::crash
