#pragma once

// The options of one module that carries the crash library: whether it is active, what a report
// holds, how it is shown, stored and sent, the watchdog and auto-crash settings, the exception
// filters and the 158 customisable texts. They arrive as a binary stream in the module's data
// block and are mirrored into a shared-memory block so that other modules of the process can
// read them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::crash {

// The stream version this build writes and the library's own version.
inline constexpr int kOptionsStreamVersion = 6101;
inline constexpr int kTextCount = 158;

// Bounds of the stream reader: longer strings and more filters mark a corrupt stream.
inline constexpr std::int32_t kMaxStreamString = 1 << 20;
inline constexpr std::int32_t kMaxStreamFilters = 4096;

// A stream that is short or breaks a bound.
class OptionsStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Assign with nil.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TZidezoExceptionFilter {
    bool Active = true;
    std::string ClassName;
    std::string Message;
    std::uint8_t ExceptionKind = 0; // 0 any, 1 only caught, 2 only unhandled
    std::uint8_t DialogKind = 0;    // 0 none, 1 the options', 2 message box, 3 classic, 4 detailed
    std::uint8_t HandlerKind = 0;   // 0 drop silently, 1 pass on, 2 handle with the library
    std::uint8_t ActionKind = 0;    // 0 nothing, 1 terminate, 2 restart

    bool operator==(const TZidezoExceptionFilter&) const = default;
};

class TZidezoModuleOptions;

// The filter list; adding, deleting and clearing signal the owner's change.
class TZidezoExceptionsFilters {
public:
    explicit TZidezoExceptionsFilters(TZidezoModuleOptions* owner) : owner_(owner) {}
    void Add(TZidezoExceptionFilter filter);
    void Delete(std::size_t index);
    void Clear();
    void SetItems(std::vector<TZidezoExceptionFilter> items);
    std::size_t Count() const { return items_.size(); }
    const TZidezoExceptionFilter& operator[](std::size_t i) const { return items_[i]; }
    const std::vector<TZidezoExceptionFilter>& Items() const { return items_; }

private:
    friend class TZidezoModuleOptions;
    TZidezoModuleOptions* owner_;
    std::vector<TZidezoExceptionFilter> items_;
};

using TCustomizedTexts = std::array<std::string, kTextCount>;

// The default texts, numbered 0 to 157.
const TCustomizedTexts& DefaultTexts();
// The default page around a web report.
const std::string& DefaultWebPageTemplate();

// Bits of the flag sets.
inline constexpr std::uint8_t kLogNoDuplicates = 0x01;
inline constexpr std::uint8_t kLogAskSteps = 0x02;
inline constexpr std::uint8_t kLogDeleteOnNewVersion = 0x04;
inline constexpr std::uint8_t kLogComputerNameInName = 0x08;
inline constexpr std::uint8_t kLogModulesSections = 0x10;
inline constexpr std::uint8_t kLogAssemblerSections = 0x20;
inline constexpr std::uint16_t kBehaviourPauseRuntimeThreads = 0x0001;
inline constexpr std::uint16_t kBehaviourKeepMainRunning = 0x0002;
inline constexpr std::uint16_t kBehaviourPauseOtherThreads = 0x0004;
inline constexpr std::uint16_t kBehaviourUseMainModule = 0x0008;
inline constexpr std::uint16_t kBehaviourSafecall = 0x0040;
inline constexpr std::uint16_t kBehaviourPassOnAfterHandling = 0x0080;
inline constexpr std::uint16_t kBehaviourFinaliserReports = 0x0100;
inline constexpr std::uint16_t kSendInThread = 0x0080;

class TZidezoModuleOptions {
public:
    // ownerModuleName: file name of the module the options belong to ("" for none).
    explicit TZidezoModuleOptions(std::string ownerModuleName = {});
    virtual ~TZidezoModuleOptions();
    TZidezoModuleOptions(const TZidezoModuleOptions&) = delete;
    TZidezoModuleOptions& operator=(const TZidezoModuleOptions&) = delete;

    // --- Fields (the stream carries all but the first four and the last five) ---
    bool Active = true;
    std::string OwnerModuleName;
    std::uintptr_t OwnerModule = 0; // load address of the module, 0 for none
    int ChangeLock = 0;
    TZidezoExceptionsFilters ExceptionFilters{this};
    TCustomizedTexts Texts;
    std::string TextsLanguage;
    bool LogEnabled = false;
    bool FiltersEnabled = true;
    std::uint8_t LogFlags = 0x30;
    bool ReportInMailBody = false;
    bool SaveLog = true;
    std::uint8_t FirstDetailsTab = 0;
    bool FreezeWatch = false;
    std::int32_t FreezeSeconds = 60;
    std::string MailSender;
    std::string SmtpServer;
    std::uint16_t SmtpPortNumber = 25;
    std::string SmtpUser, SmtpUserPassword;
    std::uint8_t TerminateChoice = 2;
    std::int32_t ReportsKept = 32;
    std::int32_t ErrorsBeforeTerminateButton = 3;
    std::string MailRecipients, MailSubject, MailBody;
    std::uint8_t MailKind = 0;
    std::uint64_t ReportFields = 0xFFFFFFFFFFFFull; // 48 bits
    std::string LogFolder;
    std::uint8_t WebKind = 0;
    std::string WebAddress, WebUser, WebUserPassword;
    std::int32_t WebPortNumber = 0;
    std::string ExtraFiles;
    std::uint16_t SendFlags = 0x0051;
    std::uint16_t DialogFlags = 0x018F;
    std::int32_t DialogAutoCloseSeconds = 0;
    std::string SupportPage;
    std::string WebPageTemplate;
    std::uint8_t StackFlags = 0x0F;
    std::uint16_t BehaviourFlags = 0x0058;
    std::uint8_t LeakFlags = 0x1E;
    std::uint8_t CrashLoopAction = 2;
    std::int32_t CrashLoopCount = 10;
    std::int32_t CrashLoopMinutes = 1;
    std::uint8_t BuildFlags = 1;
    std::uint8_t DialogKind = 2;
    std::string ProxyServer, ProxyUser, ProxyUserPassword;
    std::uint16_t ProxyPortNumber = 8080;
    std::string TrackerUser, TrackerPassword, TrackerAssignee, TrackerProject, TrackerCategory,
        TrackerTrialId;
    std::string ArchivePassword;
    std::string BuildEventBefore, BuildEventSuccess, BuildEventFailure;
    std::string ReproduceSteps;

    // Stores a field and calls Changed (the setters of every plain field).
    template <class T, class V>
    void Set(T TZidezoModuleOptions::*field, V value) {
        this->*field = static_cast<T>(value);
        Changed();
    }
    virtual void SetActive(bool value);
    virtual void SetFreezeCheck(bool value);
    void SetReportsKept(std::int32_t value); // 0 stores 1
    void SetText(int number, std::string text);
    // Text `number` with its %variables% expanded; empty outside 0..157.
    std::string GetText(int number) const;

    void BeginChange() { ++ChangeLock; }
    void EndChange() { --ChangeLock; }
    void Changed();

    // Copies everything but Active, the owner and the change lock. Throws EConvertError for null.
    virtual void Assign(const TZidezoModuleOptions* source);
    virtual void SetDefaults();

    // The options stream (version kOptionsStreamVersion).
    std::vector<std::uint8_t> SaveToStream() const;
    // Reads a stream of the given version (400 and later). A short or corrupt stream throws
    // OptionsStreamError and leaves the object as it was. Gives the bytes read.
    std::size_t LoadFromStream(std::span<const std::uint8_t> bytes,
                               int version = kOptionsStreamVersion);
    bool SaveToFile(const std::string& path) const;
    // False when the file cannot be read or holds a corrupt stream (the object stays as it was).
    bool LoadFromFile(const std::string& path);
    virtual bool SaveToSharedData() { return false; }
    virtual bool LoadFromSharedData() { return false; }

    // The log file path: LogFolder when it names an ".elf" file, else LogFolder (or the given
    // file's folder) plus the file's name; the folder is created.
    std::string ResolveLogPath(const std::string& fileName) const;
    // An empty name means the program file; the extension becomes ".elf".
    std::string GetLogFileName(const std::string& fileName) const;

    // True when this copy's owner module is the module that carries this library.
    bool OwnedByThisModule() const;

protected:
    // Called by Changed when the owner is this module and no change lock is held.
    virtual void OnChanged() {}
};

// The descendant the capture side uses: mirrored in shared memory; SetActive and SetFreezeCheck on
// the current options start and stop the freeze watchdog.
class TZidezoModuleOptionsEx : public TZidezoModuleOptions {
public:
    using TZidezoModuleOptions::TZidezoModuleOptions;
    ~TZidezoModuleOptionsEx() override;
    void SetActive(bool value) override;
    void SetFreezeCheck(bool value) override;
    bool SaveToSharedData() override;
    bool LoadFromSharedData() override;

protected:
    void OnChanged() override { SaveToSharedData(); }
};

// The load address of the module that carries this library (the program file).
std::uintptr_t ThisModuleHandle();
// The load address of a loaded module by file name (0 for "" or when not loaded).
std::uintptr_t ModuleHandleOf(const std::string& fileName);

// The name of the shared-memory block of (process, module): the process id as 8 and the module
// handle as 16 upper-case hexadecimal digits.
std::string SharedOptionsName(int processId, std::uintptr_t module);
// Removes this process's block of the module (shut-down).
void DeleteSharedOptions(std::uintptr_t module);
// Removes the blocks of this user's processes that have ended without removing their own (a
// fault, a kill); shared memory outlives its process here. The first block a process creates
// does this once.
void DeleteSharedOptionsOfEndedProcesses();
// Reads the block of (process, module) into `options`; false when absent or not marked valid.
bool ReadSharedOptions(int processId, std::uintptr_t module, TZidezoModuleOptions& options);

} // namespace quorvel::crash
