// The options' binary form: the stream the options are saved in and loaded from (a file, or the
// block shared with the capture side), read into a copy so that a damaged stream changes nothing,
// and the copy of exactly the streamed fields that Assign uses as well.

#include "crash/crash_options.h"

#include "crash/crash_services.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstring>

namespace quorvel::crash {

namespace {

// Reading and writing XOR a string's characters with the same value, so the second pass restores
// the text. Lengths and numbers are stored plain. Changing the value would garble the strings in
// streams that are already saved.
constexpr std::uint8_t kStringXor = 0x62;

// --- Stream writing and reading ---------------------------------------------------------------

class StreamWriter {
public:
    // Appends the low bytes of the value, lowest first: a 16-bit 0x0102 becomes 02 01 on any
    // machine. Without an explicit width the value's type decides it, so changing the type of an
    // option field also changes the stream layout.
    template <class T>
    void number(T value, std::size_t width = sizeof(T)) {
        // Widening keeps the sign, and the loop then cuts the value back to its two's complement
        // bytes: an int32 of -1 is stored as FF FF FF FF.
        const auto v = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < width; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void flag(bool value) { bytes_.push_back(value ? 1 : 0); }
    void text(std::string_view value) {
        // A string whose first CR LF pair closes it is stored without that pair.
        const std::size_t crlf = value.find("\r\n");
        // "abc\r\n" is stored with length 3, but "a\r\nb\r\n" stays whole, because its first pair
        // is at 1 and 1 + 2 is not its size of 6.
        if (crlf != std::string_view::npos && crlf + 2 == value.size()) value.remove_suffix(2);
        number(static_cast<std::int32_t>(value.size()));
        for (char c : value)
            bytes_.push_back(static_cast<std::uint8_t>(c) ^ kStringXor);
    }
    // Moves the buffer out, so this must be the last call on a writer.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads the writer's format back front to back. The stream has no field names or tags, so one read
// too many or too few shifts the values that follow.
class StreamReader {
public:
    // Keeps only a view; the caller's bytes must outlive the reader.
    explicit StreamReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t number(std::size_t width) {
        // Checked before the first access, so a stream that is too short throws and leaves pos_
        // where it was.
        need(width);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
        pos_ += width;
        return v;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(number(1)); }
    bool flag() { return byte() != 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(number(2)); }
    std::int32_t int32() {
        // Passing through the unsigned 32-bit type brings FF FF FF FF back as -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number(4)));
    }
    std::string text() {
        const std::int32_t length = int32();
        // A negative length must be refused before the casts below, which would turn it into a
        // huge size. The upper bound and the following check also keep a damaged length from
        // causing a large allocation.
        if (length < 0 || length > kMaxStreamString)
            throw OptionsStreamError("options stream: string length out of bounds");
        need(static_cast<std::size_t>(length));
        std::string out(static_cast<std::size_t>(length), '\0');
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(bytes_[pos_ + i] ^ kStringXor);
        pos_ += out.size();
        return out;
    }
    void skip(std::size_t count) {
        need(count);
        pos_ += count;
    }
    std::size_t position() const { return pos_; }

private:
    void need(std::size_t count) const {
        // pos_ does not pass the end, so the subtraction cannot wrap, whereas pos_ + count could.
        // With 10 bytes and pos_ at 8, a request for 4 throws because only 2 are left.
        if (count > bytes_.size() - pos_) throw OptionsStreamError("options stream: too short");
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void setBit(std::uint16_t& set, std::uint16_t bit, bool on) {
    // The operators work in int, hence the casts back to 16 bits. Clearing 0x0004 in 0x0015 gives
    // 0x0011.
    set = on ? static_cast<std::uint16_t>(set | bit) : static_cast<std::uint16_t>(set & ~bit);
}

// Older report-field sets widened to 48 bits: runs of "1" inserted at 1-based positions of the
// bit string (bit 0 first), each on the result of the one before.
std::uint64_t widenReportFields(std::uint64_t bits, int version) {
    // position is 1-based and counts in the string as already widened by the earlier rows, so the
    // rows must stay in ascending order.
    struct Insertion {
        std::size_t position;
        std::size_t count;
    };
    // Below 500, {5, 2} puts ones at bits 4 and 5 and moves old bit 4 to bit 6. The rows add 24
    // ones in total, so old bits 0 to 23 fill the rest of the 48.
    static constexpr Insertion kBelow500[] = {{5, 2}, {10, 1}, {13, 4}, {23, 4}, {31, 6}, {42, 7}};
    // From 500 to 5999 the rows add 15 ones, which leaves room for old bits 0 to 32; {6, 1} moves
    // old bit 5 to bit 6.
    static constexpr Insertion kBelow6000[] = {{6, 1},  {10, 1}, {13, 4}, {23, 4},
                                               {34, 3}, {41, 1}, {48, 1}};
    std::string text;
    for (int i = 0; i < 48; ++i)
        text += (bits >> i) & 1 ? '1' : '0';
    const std::span<const Insertion> table = version < 500 ? std::span<const Insertion>(kBelow500)
                                                           : std::span<const Insertion>(kBelow6000);
    for (const Insertion& insertion : table)
        text.insert(std::min(insertion.position - 1, text.size()), insertion.count, '1');
    // The string is now longer than 48 characters; what was pushed past the end is dropped here.
    std::uint64_t out = 0;
    for (int i = 0; i < 48; ++i)
        if (text[static_cast<std::size_t>(i)] == '1') out |= std::uint64_t(1) << i;
    return out;
}

bool inRange(int i, int low, int high) {
    return i >= low && i <= high;
}

// A text that older streams do not carry keeps its default.
bool textKeepsDefault(int i, int v) {
    // The numbers are indexes into Texts, the same ones noted beside the default texts. A wrong
    // entry makes readStream take or leave one string too many, and the later fields are then
    // misread.
    static constexpr int kMissingBelow450[] = {9, 10, 15, 16, 22, 23, 24, 41, 68, 81};
    static constexpr int kMissingBelow500[] = {25, 42, 131, 144, 145};
    static constexpr int kMissingBelow6000[] = {2, 21, 43, 83, 113};
    const auto listed = [i](std::span<const int> list) {
        return std::find(list.begin(), list.end(), i) != list.end();
    };
    // Version 420 is the border for two texts: it carries text 20 but not yet text 19.
    if (i == 20 && v < 420) return true;
    if (i == 19 && v <= 420) return true;
    // The version tests add up: a stream of version 440 is checked against the limits 450, 500 and
    // 6000 in turn.
    if (v < 450 && (i == 47 || i == 48 || i >= 110 || listed(kMissingBelow450))) return true;
    if (v < 500 && (listed(kMissingBelow500) || inRange(i, 72, 77) || inRange(i, 84, 91) ||
                    inRange(i, 98, 104)))
        return true;
    if (v < 6000 && i == 41) return true;
    // Not a simple cut-off: texts 17 and 18 are present below 500, absent from 500 to 5999, and
    // present again from 6000. So version 440 reads text 17 and version 5000 skips it.
    if (v >= 500 && v < 6000 && (i == 17 || i == 18)) return true;
    if (v < 6000 && (listed(kMissingBelow6000) || inRange(i, 11, 14) || inRange(i, 26, 36) ||
                     inRange(i, 51, 60) || inRange(i, 105, 109) || inRange(i, 117, 122) ||
                     inRange(i, 133, 140) || inRange(i, 146, 157)))
        return true;
    return false;
}

// Reads the fields in stream order, with the version choosing which are present and how wide they
// are. A field that an older stream lacks keeps the value o already holds, and LoadFromStream
// fills o from the current options beforehand. The branches for 6000 and up must match writeStream
// step by step.
void readStream(StreamReader& in, TZidezoModuleOptions& o, int v) {
    o.LogEnabled = in.flag();
    o.FiltersEnabled = in.flag();
    o.LogFlags = in.byte();
    if (v < 500) {
        std::uint8_t showDialog = in.byte();
        // Below 450 the byte has the opposite sense: a stored 1 becomes 0 here and sets DialogKind
        // to 0. Otherwise DialogKind stays as it was.
        if (v < 450) showDialog = !showDialog;
        if (showDialog == 0) o.DialogKind = 0;
    }
    o.ReportInMailBody = in.flag();
    // These versions store three send flags as separate bytes; from 500 the whole SendFlags word
    // is read further down.
    if (v >= 450 && v <= 499) {
        setBit(o.SendFlags, 0x0004, in.flag());
        setBit(o.SendFlags, 0x0010, in.flag());
        setBit(o.SendFlags, 0x0001, in.flag());
    }
    if (v > 400) {
        o.SaveLog = in.flag();
        o.FirstDetailsTab = in.byte();
        // Tab number 3 of older streams is 5 in the current numbering; other numbers are taken as
        // they are.
        if (v < 6000 && o.FirstDetailsTab == 3) o.FirstDetailsTab = 5;
    }
    if (v >= 403 && v <= 499) setBit(o.DialogFlags, 0x0040, in.flag());
    // Versions 420 to 5999 carry this text here instead of in the text list, where index 156 is
    // skipped for them. It is stored at the end, and only if not empty.
    std::string frozenText;
    if (v >= 420) {
        o.FreezeWatch = in.flag();
        o.FreezeSeconds = in.int32();
        // Versions 420 and 421 hold a value 1000 times larger: 60000 becomes 60, and 1500 is cut
        // to 1.
        if (v < 422) o.FreezeSeconds /= 1000;
        if (v < 6000) frozenText = in.text();
    }
    if (v >= 450) o.MailSender = in.text();
    o.SmtpServer = in.text();
    if (v >= 450) o.SmtpPortNumber = in.word();
    if (v > 420) {
        o.SmtpUser = in.text();
        o.SmtpUserPassword = in.text();
        o.TerminateChoice = in.byte();
    }
    // An extra byte in older streams; zero overrides the TerminateChoice read just above. From
    // 6000 the first test fails and no byte is consumed.
    if (v < 6000 && in.byte() == 0) o.TerminateChoice = 0;
    o.ReportsKept = in.int32();
    // Zero is not kept as a count; the smallest replacement is 1.
    if (o.ReportsKept == 0) o.ReportsKept = 1;
    o.ErrorsBeforeTerminateButton = in.int32();
    o.MailRecipients = in.text();
    o.MailSubject = in.text();
    o.MailKind = in.byte();
    // Below 450 a nonzero kind only says that mail is on, so the kind comes from SmtpServer, which
    // must have been read by now: 1 without a server, 2 with one.
    if (v < 450 && o.MailKind != 0) o.MailKind = o.SmtpServer.empty() ? 1 : 2;
    if (v < 500) {
        // Four bytes are stored below 500 and five below 6000. Both are widened to the 48-bit
        // layout that newer streams store directly.
        o.ReportFields = widenReportFields((o.ReportFields & ~0xFFFFFFFFull) | in.number(4), v);
    } else if (v < 6000) {
        o.ReportFields = widenReportFields((o.ReportFields & ~0xFFFFFFFFFFull) | in.number(5), v);
    } else {
        o.ReportFields = in.number(6);
    }
    // This byte has no field to go to, but must be consumed so that LogFolder starts at the right
    // place.
    if (v < 450) in.skip(1);
    o.LogFolder = in.text();
    if (v >= 500) {
        o.WebKind = in.byte();
        o.WebAddress = in.text();
        o.WebUser = in.text();
        o.WebUserPassword = in.text();
        o.WebPortNumber = in.int32();
        o.ExtraFiles = in.text();
        o.SendFlags = in.word();
        // Older streams cannot switch this flag on, whatever their word holds.
        if (v < 6000) o.SendFlags &= static_cast<std::uint16_t>(~0x0200);
        // DialogFlags grew from one byte to two at 6000, as did BehaviourFlags below.
        o.DialogFlags = v < 6000 ? in.byte() : in.word();
        o.DialogAutoCloseSeconds = in.int32();
        o.SupportPage = in.text();
        o.WebPageTemplate = in.text();
        o.StackFlags = in.byte();
        if (v < 6000) o.StackFlags |= 0x10;
        if (v < 6000) {
            o.BehaviourFlags = in.byte();
        } else {
            o.BehaviourFlags = in.word();
            o.LeakFlags = in.byte();
        }
        o.CrashLoopAction = in.byte();
        o.CrashLoopCount = in.int32();
        o.CrashLoopMinutes = in.int32();
        if (v >= 6000) {
            o.BuildFlags = in.byte();
            o.DialogKind = in.byte();
            o.ProxyServer = in.text();
            o.ProxyUser = in.text();
            o.ProxyUserPassword = in.text();
            o.ProxyPortNumber = in.word();
            // The order of this list is part of the format and must equal the one in writeStream.
            for (std::string* s :
                 {&o.TrackerUser, &o.TrackerPassword, &o.TrackerAssignee, &o.TrackerProject,
                  &o.TrackerCategory, &o.TrackerTrialId, &o.ArchivePassword})
                *s = in.text();
        }
    }
    const std::int32_t filterCount = in.int32();
    if (filterCount < 0 || filterCount > kMaxStreamFilters)
        throw OptionsStreamError("options stream: filter count out of bounds");
    // The object may already hold filters copied from the current options; without this the
    // stream's filters would be added to them.
    o.ExceptionFilters.Clear();
    for (std::int32_t i = 0; i < filterCount; ++i) {
        TZidezoExceptionFilter f;
        if (v >= 6000) {
            f.Active = in.flag();
            f.ClassName = in.text();
            f.Message = in.text();
            f.ExceptionKind = in.byte();
            f.DialogKind = in.byte();
            f.HandlerKind = in.byte();
            f.ActionKind = in.byte();
        } else {
            f.ClassName = in.text();
            f.Message = in.text();
            f.Active = true;
            f.ExceptionKind = 2;
            // Older filters store only a class and a message, so the rest is filled in: a filter
            // with an empty message gets dialog kind 0, any other gets 2.
            f.DialogKind = f.Message.empty() ? 0 : 2;
            f.HandlerKind = 0;
            f.ActionKind = 0;
        }
        o.ExceptionFilters.Add(std::move(f));
    }
    o.MailBody = in.text();
    for (int i = 0; i < kTextCount; ++i) {
        // Must come before the skip test: below 450 text 68 itself is absent, yet this extra
        // string is still in the stream.
        if (v < 6000 && i == 68) in.text(); // a text older streams held here, no longer used
        if (textKeepsDefault(i, v)) continue;
        o.Texts[static_cast<std::size_t>(i)] = in.text();
    }
    if (v >= 6000) o.TextsLanguage = in.text();
    if (!frozenText.empty()) o.Texts[156] = frozenText;
}

// Writes only the newest layout, the one readStream expects from 6000 on. No version number goes
// into the stream, so whoever loads it must supply the right one.
void writeStream(StreamWriter& out, const TZidezoModuleOptions& o) {
    out.flag(o.LogEnabled);
    out.flag(o.FiltersEnabled);
    out.number(o.LogFlags);
    out.flag(o.ReportInMailBody);
    out.flag(o.SaveLog);
    out.number(o.FirstDetailsTab);
    out.flag(o.FreezeWatch);
    out.number(o.FreezeSeconds);
    out.text(o.MailSender);
    out.text(o.SmtpServer);
    out.number(o.SmtpPortNumber);
    out.text(o.SmtpUser);
    out.text(o.SmtpUserPassword);
    out.number(o.TerminateChoice);
    out.number(o.ReportsKept);
    out.number(o.ErrorsBeforeTerminateButton);
    out.text(o.MailRecipients);
    out.text(o.MailSubject);
    out.number(o.MailKind);
    // Six bytes are given explicitly, since the field layout uses 48 bits.
    out.number(o.ReportFields, 6);
    out.text(o.LogFolder);
    out.number(o.WebKind);
    out.text(o.WebAddress);
    out.text(o.WebUser);
    out.text(o.WebUserPassword);
    out.number(o.WebPortNumber);
    out.text(o.ExtraFiles);
    out.number(o.SendFlags);
    out.number(o.DialogFlags);
    out.number(o.DialogAutoCloseSeconds);
    out.text(o.SupportPage);
    out.text(o.WebPageTemplate);
    out.number(o.StackFlags);
    out.number(o.BehaviourFlags);
    out.number(o.LeakFlags);
    out.number(o.CrashLoopAction);
    out.number(o.CrashLoopCount);
    out.number(o.CrashLoopMinutes);
    out.number(o.BuildFlags);
    out.number(o.DialogKind);
    out.text(o.ProxyServer);
    out.text(o.ProxyUser);
    out.text(o.ProxyUserPassword);
    out.number(o.ProxyPortNumber);
    for (const std::string* s :
         {&o.TrackerUser, &o.TrackerPassword, &o.TrackerAssignee, &o.TrackerProject,
          &o.TrackerCategory, &o.TrackerTrialId, &o.ArchivePassword})
        out.text(*s);
    // The cast fixes the count at the four bytes that readStream takes, whatever type Count
    // returns.
    out.number(static_cast<std::int32_t>(o.ExceptionFilters.Count()));
    for (const TZidezoExceptionFilter& f : o.ExceptionFilters.Items()) {
        out.flag(f.Active);
        out.text(f.ClassName);
        out.text(f.Message);
        out.number(f.ExceptionKind);
        out.number(f.DialogKind);
        out.number(f.HandlerKind);
        out.number(f.ActionKind);
    }
    out.text(o.MailBody);
    for (const std::string& text : o.Texts)
        out.text(text);
    out.text(o.TextsLanguage);
}

// Every field the stream carries, plus the texts' language (the Assign and load copy).
void copyStreamFields(TZidezoModuleOptions& to, const TZidezoModuleOptions& from) {
    // A new streamed field needs a line here as well as in readStream and writeStream; without it
    // a load would read the value into the scratch object and lose it. FreezeWatch is left out,
    // because both callers set it themselves.
    to.ExceptionFilters.SetItems(from.ExceptionFilters.Items());
    to.Texts = from.Texts;
    to.TextsLanguage = from.TextsLanguage;
    to.LogEnabled = from.LogEnabled;
    to.FiltersEnabled = from.FiltersEnabled;
    to.LogFlags = from.LogFlags;
    to.ReportInMailBody = from.ReportInMailBody;
    to.SaveLog = from.SaveLog;
    to.FirstDetailsTab = from.FirstDetailsTab;
    to.FreezeSeconds = from.FreezeSeconds;
    to.MailSender = from.MailSender;
    to.SmtpServer = from.SmtpServer;
    to.SmtpPortNumber = from.SmtpPortNumber;
    to.SmtpUser = from.SmtpUser;
    to.SmtpUserPassword = from.SmtpUserPassword;
    to.TerminateChoice = from.TerminateChoice;
    to.ReportsKept = from.ReportsKept;
    to.ErrorsBeforeTerminateButton = from.ErrorsBeforeTerminateButton;
    to.MailRecipients = from.MailRecipients;
    to.MailSubject = from.MailSubject;
    to.MailBody = from.MailBody;
    to.MailKind = from.MailKind;
    to.ReportFields = from.ReportFields;
    to.LogFolder = from.LogFolder;
    to.WebKind = from.WebKind;
    to.WebAddress = from.WebAddress;
    to.WebUser = from.WebUser;
    to.WebUserPassword = from.WebUserPassword;
    to.WebPortNumber = from.WebPortNumber;
    to.ExtraFiles = from.ExtraFiles;
    to.SendFlags = from.SendFlags;
    to.DialogFlags = from.DialogFlags;
    to.DialogAutoCloseSeconds = from.DialogAutoCloseSeconds;
    to.SupportPage = from.SupportPage;
    to.WebPageTemplate = from.WebPageTemplate;
    to.StackFlags = from.StackFlags;
    to.BehaviourFlags = from.BehaviourFlags;
    to.LeakFlags = from.LeakFlags;
    to.CrashLoopAction = from.CrashLoopAction;
    to.CrashLoopCount = from.CrashLoopCount;
    to.CrashLoopMinutes = from.CrashLoopMinutes;
    to.BuildFlags = from.BuildFlags;
    to.DialogKind = from.DialogKind;
    to.ProxyServer = from.ProxyServer;
    to.ProxyUser = from.ProxyUser;
    to.ProxyUserPassword = from.ProxyUserPassword;
    to.ProxyPortNumber = from.ProxyPortNumber;
    to.TrackerUser = from.TrackerUser;
    to.TrackerPassword = from.TrackerPassword;
    to.TrackerAssignee = from.TrackerAssignee;
    to.TrackerProject = from.TrackerProject;
    to.TrackerCategory = from.TrackerCategory;
    to.TrackerTrialId = from.TrackerTrialId;
    to.ArchivePassword = from.ArchivePassword;
}

} // namespace

// Copies the streamed fields and also the step and build event fields, which the stream does not
// carry. A null source throws before anything changes, and assigning an object to itself does
// nothing, not even a change notice.
void TZidezoModuleOptions::Assign(const TZidezoModuleOptions* source) {
    if (!source) throw EConvertError("Impossible to assign nil as TZidezoModuleOptions.");
    if (source == this) return;
    BeginChange();
    copyStreamFields(*this, *source);
    // Goes through the setter, whereas LoadFromStream writes the FreezeWatch field directly.
    SetFreezeCheck(source->FreezeWatch);
    LeakFlags = source->LeakFlags;
    ReproduceSteps = source->ReproduceSteps;
    BuildEventBefore = source->BuildEventBefore;
    BuildEventSuccess = source->BuildEventSuccess;
    BuildEventFailure = source->BuildEventFailure;
    EndChange();
    Changed();
}

std::vector<std::uint8_t> TZidezoModuleOptions::SaveToStream() const {
    StreamWriter out;
    writeStream(out, *this);
    return out.take();
}

// Returns the number of bytes consumed. Bytes after the last field are ignored, so the options may
// sit at the start of a larger block. Throws OptionsStreamError on a version below 400 or a stream
// that cannot be read.
std::size_t TZidezoModuleOptions::LoadFromStream(std::span<const std::uint8_t> bytes, int version) {
    if (version < 400) throw OptionsStreamError("options stream: unknown version");
    // Read into a copy: a corrupt stream leaves this object as it was.
    TZidezoModuleOptions scratch;
    // Starts from the current values, not from defaults, so that fields missing from an older
    // stream survive the copy back.
    copyStreamFields(scratch, *this);
    scratch.FreezeWatch = FreezeWatch;
    StreamReader in(bytes);
    readStream(in, scratch, version);
    // From here on the stream has been read in full; an exception from readStream leaves before
    // this point.
    BeginChange();
    copyStreamFields(*this, scratch);
    FreezeWatch = scratch.FreezeWatch;
    EndChange();
    Changed();
    return in.position();
}

bool TZidezoModuleOptions::SaveToFile(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = SaveToStream();
    std::error_code error;
    // The caller learns only success or failure; the error code is not passed on.
    return platform::WriteFileAtomic(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

// A file that cannot be read and one with damaged content both give false. Other exceptions, such
// as running out of memory, pass through. The version comes from the default argument of
// LoadFromStream, as the file does not record one.
bool TZidezoModuleOptions::LoadFromFile(const std::string& path) {
    std::string content;
    std::error_code error;
    if (platform::ReadFileBytes(path, content, error) != platform::FileReadResult::Ok) return false;
    try {
        LoadFromStream(
            std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        return true;
    } catch (const OptionsStreamError&) {
        return false;
    }
}

} // namespace quorvel::crash
