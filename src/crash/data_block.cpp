/*
 * Reads, tests and writes a binary data block that a program file carries either in a named ELF
 * section or as a trailer that ends in a length and a magic. LoadModuleDataBlock prefers the
 * section, hands the bytes to the parser for that layout and fills a module record; ReadBlockName
 * then turns names in the debug stream into text by the record's version and pass phrase.
 * WriteSectionBlock produces the section layout, so its field order and that of ParseSectionBlock
 * must change together. The pass-phrase request and the cached cipher key are shared between
 * threads, each behind its own mutex.
 */
#include "crash/data_block.h"

#include "crash/crash_codecs.h"
#include "crash/debug_bytes.h"
#include "crash/modules.h"
#include "crash/sys_services.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quorvel::crash {

bool IsDataBlockMagic(std::uint32_t value) {
    return value == kDataBlockMagic || value == kDataBlockMagicOld;
}

// Maps the short stored numbers 600 to 602 onto the four-digit scale that the version tests use:
// 601 % 600 is 1, which gives 6001. Other values pass unchanged.
std::uint16_t NormalizeBlockVersion(std::uint16_t stored) {
    if (stored >= 600 && stored <= 602) return static_cast<std::uint16_t>(6000 + stored % 600);
    return stored;
}

// Both ends count: were the library's version 6012, integer division would give a low of 6000 and
// versions 6000 to 6100 would pass.
bool IsCompatibleBlockVersion(std::uint32_t version) {
    const std::uint32_t low = kLibraryBlockVersion / 100 * 100;
    return version >= low && version <= low + 100;
}

namespace {

// The whole of an ELF section by name, read through libelf (which bounds it by the file).
std::optional<std::vector<std::uint8_t>> readSection(const std::string& file, const char* name) {
    elf_version(EV_CURRENT);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr)) {
        std::size_t names = 0;
        if (elf_kind(elf) == ELF_K_ELF && elf_getshdrstrndx(elf, &names) == 0) {
            Elf_Scn* section = nullptr;
            while (!out && (section = elf_nextscn(elf, section)) != nullptr) {
                // A section without bytes in the file has nothing to copy, so it is passed over
                // before its name is looked at.
                GElf_Shdr header;
                if (!gelf_getshdr(section, &header) || header.sh_type == SHT_NOBITS) continue;
                const char* sectionName = elf_strptr(elf, names, header.sh_name);
                if (!sectionName || std::strcmp(sectionName, name) != 0) continue;
                Elf_Data* data = elf_rawdata(section, nullptr);
                if (!data || !data->d_buf) continue;
                const auto* bytes = static_cast<const std::uint8_t*>(data->d_buf);
                // Copied here because the buffer belongs to libelf and goes with elf_end below.
                // Filling `out` also ends the loop, so the first section of that name wins.
                out.emplace(bytes, bytes + data->d_size);
            }
        }
        elf_end(elf);
    }
    close(fd);
    return out;
}

// Goes on after short reads until the whole size is in. The end of the file counts as failure too,
// so true means that the buffer is full.
bool preadAll(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, offset);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Put together byte by byte, so it needs no alignment and does not depend on the machine's byte
// order: 01 02 03 04 gives 0x04030201.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadDataBlockSection(const std::string& file) {
    return readSection(file, kDataBlockSectionName);
}

// The file ends in the block, its 4-byte length and the 4-byte magic. In a file of 1000 bytes with
// length 100 the block starts at 1000 - 8 - 100 = 892. What is returned has neither length nor
// magic, so it begins with the version.
std::optional<std::vector<std::uint8_t>> ReadDataBlockTrailer(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    struct stat st {};
    std::uint8_t tail[8];
    if (fstat(fd, &st) == 0 && st.st_size >= 8 && preadAll(fd, tail, 8, st.st_size - 8) &&
        IsDataBlockMagic(le32(tail + 4))) {
        const std::uint64_t length = le32(tail);
        // The length is held in 64 bits, so adding 8 cannot wrap, and a length larger than the
        // file is refused before memory is taken for it.
        if (length + 8 <= static_cast<std::uint64_t>(st.st_size)) {
            std::vector<std::uint8_t> block(static_cast<std::size_t>(length));
            if (preadAll(fd, block.data(), block.size(),
                         st.st_size - 8 - static_cast<off_t>(length)))
                out = std::move(block);
        }
    }
    close(fd);
    return out;
}

bool HasDataBlockResource(const std::string& file) {
    const auto block = ReadDataBlockSection(file);
    return block && block->size() >= 4 && IsDataBlockMagic(le32(block->data()));
}

// Tests the last four bytes alone; the length in front of them is not looked at, unlike in
// ReadDataBlockTrailer.
bool HasDataBlockTrailer(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::uint8_t magic[4];
    const bool has = fstat(fd, &st) == 0 && st.st_size >= 4 &&
                     preadAll(fd, magic, 4, st.st_size - 4) && IsDataBlockMagic(le32(magic));
    close(fd);
    return has;
}

bool HasDataBlock(const std::string& file) {
    return HasDataBlockResource(file) || HasDataBlockTrailer(file);
}

// The version follows the magic in a section block (bytes 4 and 5) but opens a trailer block
// (bytes 0 and 1), whose magic stands at the end of the file. The number is returned as stored; 0
// means that neither was found.
std::uint16_t GetDataBlockVersion(const std::string& file) {
    if (const auto block = ReadDataBlockSection(file);
        block && block->size() >= 6 && IsDataBlockMagic(le32(block->data())))
        return static_cast<std::uint16_t>((*block)[4] | (*block)[5] << 8);
    if (const auto trailer = ReadDataBlockTrailer(file); trailer && trailer->size() >= 2)
        return static_cast<std::uint16_t>((*trailer)[0] | (*trailer)[1] << 8);
    return 0;
}

bool HasCurrentDataBlock(const std::string& file) {
    return HasDataBlock(file) && GetDataBlockVersion(file) >= kLibraryBlockVersion;
}

// Inflates a zlib stream in chunks and gives a result only if the stream reaches its proper end;
// bytes after that end are ignored, so a caller may pass more than the stream.
std::optional<std::vector<std::uint8_t>>
InflateBlockStream(std::span<const std::uint8_t> data, std::size_t& consumed, std::size_t limit) {
    consumed = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0x7FFFFFFF));
    int status = Z_OK;
    std::uint8_t chunk[16384];
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // Tested after each chunk, so a small input that expands enormously is given up at most
        // one chunk (16384 bytes) past the limit.
        if (out.size() > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        // Room left in the chunk with no input left means that inflate wanted more data. With a
        // full chunk there may still be output waiting, so the loop goes round again.
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            status = Z_DATA_ERROR; // the stream stops before its end
            break;
        }
    }
    consumed = data.size() - z.avail_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// Finds the end of the options by stepping over their fields without decoding them. `pos` moves
// only on success. The order and sizes here must match NeutralOptionsStream, since a single byte
// of difference would make later string lengths be read from the wrong place.
bool SkipOptionsStream(std::span<const std::uint8_t> data, std::size_t& pos,
                       std::uint16_t version) {
    if (version < 6000) return false;
    BoundedReader in(data, pos);
    // A string is a 4-byte length and that many bytes. The length is read as signed, so a negative
    // one fails the reader instead of becoming a huge skip.
    const auto string = [&] {
        const std::int32_t length = in.I32();
        if (length < 0) return in.Fail();
        return in.Skip(static_cast<std::uint32_t>(length));
    };
    const auto strings = [&](int n) {
        for (int i = 0; i < n && in.Ok(); ++i)
            string();
    };
    in.Skip(11); // flags, log settings, freeze watch
    strings(2);  // mail sender, server
    in.Skip(2);  // port
    strings(2);  // user and password
    in.Skip(9);  // terminate choice, reports kept, errors before button
    strings(2);  // recipients, subject
    in.Skip(7);  // mail kind, report fields
    strings(1);  // log folder
    in.Skip(1);  // web kind
    strings(3);  // web address, user, password
    in.Skip(4);  // web port
    strings(1);  // extra files
    in.Skip(8);  // send and dialog flags, auto-close seconds
    strings(2);  // support page, web page template
    in.Skip(15); // stack, behaviour, leak, crash loop, build, dialog kind
    strings(3);  // proxy
    in.Skip(2);  // proxy port
    strings(7);  // tracker fields and archive password
    const std::uint32_t filters = in.U32();
    // The count comes from the file; testing the reader at each turn ends the loop at the first
    // read past the data, however large the count is.
    for (std::uint32_t i = 0; i < filters && in.Ok(); ++i) {
        in.Skip(1);
        strings(2);
        in.Skip(4);
    }
    strings(1 + 158 + 1); // mail body, the texts, texts language
    if (!in.Ok()) return false;
    pos = in.Position();
    return true;
}

// Builds the smallest stream that SkipOptionsStream accepts: 59 single bytes, 183 strings of
// length zero at 4 bytes each and a filter count of zero, 59 + 732 + 4 = 795 bytes in all.
std::vector<std::uint8_t> NeutralOptionsStream(std::uint8_t leakFlags) {
    ByteWriter out;
    const auto strings = [&](int n) {
        for (int i = 0; i < n; ++i)
            out.U32(0);
    };
    const auto zeros = [&](int n) {
        for (int i = 0; i < n; ++i)
            out.U8(0);
    };
    zeros(11);
    strings(2);
    zeros(2);
    strings(2);
    zeros(9);
    strings(2);
    zeros(7);
    strings(1);
    zeros(1);
    strings(3);
    zeros(4);
    strings(1);
    zeros(8);
    strings(2);
    zeros(3); // stack flags, behaviour flags
    // Lands at byte 97: 45 single bytes and 13 empty strings (52 bytes) come before it. It is the
    // fourth of the 15 bytes that SkipOptionsStream passes over in one step.
    out.U8(leakFlags);
    zeros(11);
    strings(3);
    zeros(2);
    strings(7);
    out.U32(0); // no filters
    strings(160);
    return std::move(out.Data());
}

namespace {

// Guards passPhraseRequest, and is held while the request runs as well. A request must therefore
// not call SetPassPhraseRequest, which would wait for the same lock.
std::mutex passPhraseLock;
std::function<std::optional<std::string>()> passPhraseRequest;

// The pass-phrase check word: the magic, enciphered, deciphers to a magic.
bool checkWordFits(std::span<const std::uint8_t> word, const std::string& passPhrase) {
    std::uint8_t plain[4];
    TEADecryptBuffer(word.data(), plain, 4, CipherKeyFromPassPhrase(passPhrase));
    return IsDataBlockMagic(le32(plain));
}

// Reads a length and that many bytes, and copies them into the record, so the record does not
// depend on the buffer behind `in`. A length of zero is a success that leaves hasDebugStream
// false.
bool readDebugStream(BoundedReader& in, TZidezoModuleInfo& record) {
    const std::uint32_t length = in.U32();
    if (!in.Ok()) return false;
    const auto bytes = in.Take(length);
    if (!in.Ok()) return false;
    record.debugStream.assign(bytes.begin(), bytes.end());
    record.hasDebugStream = length > 0;
    return true;
}

} // namespace

void SetPassPhraseRequest(std::function<std::optional<std::string>()> request) {
    std::lock_guard lock(passPhraseLock);
    passPhraseRequest = std::move(request);
}

// Fills the record as it reads, so after a false return some of its fields may already be set. A
// pass phrase that does not fit is no failure: the debug stream is still loaded, and
// passPhraseValid tells ReadBlockName not to decipher.
bool ParseSectionBlock(std::span<const std::uint8_t> block, TZidezoModuleInfo& record,
                       const BlockLoadContext& context) {
    BoundedReader in(block);
    in.U32(); // magic, tested by the caller
    const std::uint16_t version = NormalizeBlockVersion(in.U16());
    const double date = in.F64();
    // A block newer than the library is refused before anything in the record changes, as its
    // layout is not known here.
    if (!in.Ok() || version > kLibraryBlockVersion) return false;
    // Must be set before the pass phrase is sought below: the module's answer, made in
    // LoadModuleDataBlock, reads this field to decide whether the module may be called.
    record.blockVersion = version;
    record.buildDate = date;
    if (version >= 6000) {
        record.leakOptions = in.U8();
        record.leakOptionsFromProgram = in.U8() != 0;
    }
    if (!in.Ok()) return false;

    std::vector<std::uint8_t> rest; // the debug information part, inflated when compressed
    if (version >= 500) {
        in.Skip(in.U32()); // tag table
        const std::uint32_t compressed = in.U32();
        const auto options = in.Take(compressed);
        if (!in.Ok()) return false;
        std::size_t used = 0;
        auto inflated = InflateBlockStream(options, used);
        // Options that inflate to nothing are refused as well, so a writer has to supply a
        // non-empty stream.
        if (!inflated || inflated->empty()) return false;
        record.optionsData = std::move(*inflated);
        const auto checkWord = in.Take(4);
        if (!in.Ok()) return false;
        // Light mode steps over the check word without asking anyone, so it leaves the record's
        // pass-phrase fields as they were.
        if (!context.lightMode) {
            std::string phrase;
            // The module's own answer is tried first; the library's request follows only if that
            // does not fit. For the own module neither is called.
            if (!context.ownModule && context.moduleAnswer)
                phrase = context.moduleAnswer().value_or("");
            bool valid = checkWordFits(checkWord, phrase);
            if (!valid && !context.ownModule && context.libraryRequest) {
                if (auto asked = context.libraryRequest()) {
                    phrase = *asked;
                    valid = checkWordFits(checkWord, phrase);
                }
            }
            record.passPhrase = phrase;
            record.passPhraseValid = valid;
        }
        if (context.lightMode) return true;
        std::size_t used2 = 0;
        // The compressed debug part has no length in front of it: it runs from here, and the end
        // of its own stream ends it.
        auto debug = InflateBlockStream(block.subspan(in.Position()), used2);
        if (!debug) return false;
        rest = std::move(*debug);
        BoundedReader debugIn(rest);
        return readDebugStream(debugIn, record);
    }
    // Older layouts hold the options stream in front of the debug information.
    if (version >= 450) {
        std::size_t used = 0;
        auto inflated = InflateBlockStream(block.subspan(in.Position()), used);
        if (!inflated) return false;
        rest = std::move(*inflated);
    } else {
        rest.assign(block.begin() + static_cast<std::ptrdiff_t>(in.Position()), block.end());
    }
    std::size_t pos = 0;
    if (!SkipOptionsStream(rest, pos, version)) return false;
    record.optionsData.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(pos));
    if (context.lightMode) return true;
    BoundedReader debugIn(rest, pos);
    return readDebugStream(debugIn, record);
}

// A trailer block has no magic at its front, no check word and no compression: version, date,
// options and debug stream follow one another directly. The record is changed only once the end of
// the options has been found.
bool ParseTrailerBlock(std::span<const std::uint8_t> block, TZidezoModuleInfo& record,
                       const BlockLoadContext& context) {
    BoundedReader in(block);
    const std::uint16_t version = in.U16();
    const double date = in.F64();
    if (!in.Ok()) return false;
    std::size_t pos = in.Position();
    if (!SkipOptionsStream(block, pos, version)) return false;
    record.blockVersion = version;
    record.buildDate = date;
    // The first 10 bytes are the version (2) and the date (8).
    record.optionsData.assign(block.begin() + 10, block.begin() + static_cast<std::ptrdiff_t>(pos));
    if (context.lightMode) return true;
    BoundedReader debugIn(block, pos);
    return readDebugStream(debugIn, record);
}

bool LoadModuleDataBlock(TZidezoModuleInfo& record, bool lightMode) {
    BlockLoadContext context;
    context.lightMode = lightMode;
    context.ownModule = record.name == GetOwnModuleFileName();
    // Another module is asked through its exported pass-phrase request, when its block is of a
    // version whose entries may be called.
    context.moduleAnswer = [&record]() -> std::optional<std::string> {
        if (!IsCompatibleBlockVersion(record.blockVersion)) return std::nullopt;
        // RTLD_NOLOAD gives a handle only when the module is already in the process, so asking for
        // a pass phrase never loads it. The handle still counts as a reference, which dlclose
        // gives back.
        void* handle = dlopen(record.name.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return std::nullopt;
        using Request = void (*)(char* buffer, int size);
        const auto request =
            reinterpret_cast<Request>(dlsym(handle, "ZidezoVer_PasswordRequestEvent"));
        std::optional<std::string> answer;
        if (request) {
            // The module is told 255 of the 256 bytes, and strnlen stops there too, so an answer
            // without a closing zero is still bounded.
            char buffer[256] = {};
            request(buffer, 255);
            answer = std::string(buffer, strnlen(buffer, 255));
        }
        dlclose(handle);
        return answer;
    };
    context.libraryRequest = [] {
        std::lock_guard lock(passPhraseLock);
        return passPhraseRequest ? passPhraseRequest() : std::nullopt;
    };
    // Once a section begins with a magic its result is final: if parsing fails, the trailer is not
    // tried.
    if (auto block = ReadDataBlockSection(record.name);
        block && block->size() >= 4 && IsDataBlockMagic(le32(block->data())))
        return ParseSectionBlock(*block, record, context);
    if (auto trailer = ReadDataBlockTrailer(record.name))
        return ParseTrailerBlock(*trailer, record, context);
    return false;
}

// Reads one name at `pos` and moves `pos` past it. `ok` is only ever set to false, so the caller
// sets it to true beforehand and may test it once after several names.
std::string ReadBlockName(const TZidezoModuleInfo& record, std::span<const std::uint8_t> stream,
                          std::size_t& pos, bool unit, bool& ok) {
    std::string name;
    const bool pieces = record.blockVersion > 501;
    bool more = true;
    bool undeciphered = false;
    bool first = true;
    while (more) {
        if (pos >= stream.size()) {
            ok = false;
            return name;
        }
        std::uint8_t length = stream[pos++];
        // Above version 501 the top bit of a length says that another piece follows, and the
        // pieces are joined with dots: 0x83 and three bytes, then 0x02 and two bytes, give a name
        // like "abc.de". Up to 501 all eight bits are length and there is one piece.
        more = pieces && (length & 0x80) != 0;
        if (pieces) length &= 0x7F;
        // Written as a subtraction because `pos` is at most the stream's size here, so it cannot
        // wrap.
        if (length > stream.size() - pos) {
            ok = false;
            return name;
        }
        std::string piece(reinterpret_cast<const char*>(stream.data() + pos), length);
        pos += length;
        if (record.blockVersion < 500) {
            for (char& c : piece)
                c = static_cast<char>(c ^ 0x62);
        } else if (record.passPhraseValid) {
            // The key is derived once per pass phrase, not once per name; one copy serves all
            // threads (a thread's own would register its end with the dynamic loader, whose
            // lock a faulted thread may hold when a report reads names).
            static std::mutex keyLock;
            static std::string keyPhrase;
            static CipherKey cachedKey = CipherKeyFromPassPhrase("");
            CipherKey key;
            {
                std::lock_guard guard(keyLock);
                if (keyPhrase != record.passPhrase) {
                    cachedKey = CipherKeyFromPassPhrase(record.passPhrase);
                    keyPhrase = record.passPhrase;
                }
                // Copied out under the lock, so that the deciphering itself runs without it.
                key = cachedKey;
            }
            TEADecryptBuffer(reinterpret_cast<const std::uint8_t*>(piece.data()),
                             reinterpret_cast<std::uint8_t*>(piece.data()), piece.size(), key);
        } else if (!piece.empty()) {
            // Without a fitting pass phrase the enciphered bytes are shown as Base64 behind a "?",
            // which keeps the name printable and marks it as undeciphered.
            piece = "?" + Base64EncodeBuffer(piece.data(), piece.size());
            undeciphered = true;
        }
        if (!first) name += ".";
        first = false;
        name += piece;
        // Only the text is cut to 255; `pos` has already moved by the full piece, so the next name
        // is still read from its right place.
        name = name.substr(0, 255);
    }
    // A deciphered unit name without a dot gets an ending ("Main" becomes "Main.pas"), while
    // "main.cpp" stays as it is. An undeciphered one gets a "p" after its "?" instead.
    if (unit && record.blockVersion >= 500) {
        if (undeciphered && name.size() >= 1 && name[0] == '?')
            name.insert(1, "p");
        else if (!undeciphered && !name.empty() && name.find('.') == std::string::npos)
            name += ".pas";
        name = name.substr(0, 255);
    }
    return name;
}

// Walks the header in the same steps as ParseSectionBlock (magic, version, 8 bytes of date, 2 more
// bytes from 6000 on) up to the tag table. The first entry with the tag wins.
std::optional<std::uint32_t> FindBlockTagOffset(std::span<const std::uint8_t> block,
                                                std::uint8_t tag) {
    BoundedReader in(block);
    if (!IsDataBlockMagic(in.U32())) return std::nullopt;
    const std::uint16_t version = NormalizeBlockVersion(in.U16());
    in.Skip(8);
    if (version >= 6000) in.Skip(2);
    if (version < 500) return std::nullopt;
    const std::uint32_t length = in.U32();
    if (!in.Ok() || length > in.Remaining()) return std::nullopt;
    const std::size_t end = in.Position() + length;
    // An entry takes 9 bytes: tag 1, offset 4, size 4. A remainder too short for an entry is
    // ignored, so a table of 20 bytes gives two.
    while (in.Ok() && in.Position() + 9 <= end) {
        const std::uint8_t found = in.U8();
        const std::uint32_t offset = in.U32();
        in.U32(); // size
        if (in.Ok() && found == tag) return offset;
    }
    return std::nullopt;
}

std::optional<std::uintptr_t> FindBlockTagRoutine(std::uint8_t tag) {
    const auto block = ReadDataBlockSection(GetOwnModuleFileName());
    if (!block) return std::nullopt;
    const auto offset = FindBlockTagOffset(*block, tag);
    if (!offset) return std::nullopt;
    std::uintptr_t programBase = 0;
    // A non-zero return ends dl_iterate_phdr, so only the first object's load address is stored.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1; // the program is listed first
        },
        &programBase);
    return CodeAddress(programBase, *offset);
}

// ---- Writing ----

namespace {

// One name as pieces of at most 127 bytes, each enciphered on its own.
void writeName(ByteWriter& out, const std::string& name, const CipherKey& key) {
    // One piece is written, and text beyond 127 bytes is cut. That keeps the top bit of the length
    // clear, which ReadBlockName would take for a further piece.
    std::string text = name.substr(0, 127);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    TEAEncryptBuffer(bytes.data(), bytes.data(), bytes.size(), key);
    out.U8(static_cast<std::uint8_t>(bytes.size()));
    out.Bytes(bytes);
}

// One line record from the current position by (lineStep, addressStep).
void writeRecord(ByteWriter& out, std::int64_t lineStep, std::uint32_t addressStep, bool newProc) {
    const std::uint32_t p = newProc ? 1 : 0;
    if (!newProc && lineStep >= 1 && lineStep <= 4 && addressStep >= 1 && addressStep <= 32) {
        // Bit 0 clear marks this form. Line step 2 with address step 5 gives 1 << 6 | 4 << 1 =
        // 0x48.
        out.U8(static_cast<std::uint8_t>((lineStep - 1) << 6 | (addressStep - 1) << 1));
        return;
    }
    if (newProc && lineStep >= 1 && lineStep <= 8 && addressStep >= 1 && addressStep <= 8) {
        // Low bits 01 mark a procedure start in one byte: line step 1 with address step 4 gives 1
        // | 3 << 2 = 0x0D.
        out.U8(static_cast<std::uint8_t>(1 | (addressStep - 1) << 2 | (lineStep - 1) << 5));
        return;
    }
    // Low bits 11 with bit 3 clear, and bit 2 for a procedure start. Line step 10 with address
    // step 100 gives 3 | 99 << 4 | 9 << 11 = 0x4E33.
    if (lineStep >= 1 && lineStep <= 32 && addressStep >= 1 && addressStep <= 128) {
        out.U16(
            static_cast<std::uint16_t>(3 | p << 2 | (addressStep - 1) << 4 | (lineStep - 1) << 11));
        return;
    }
    // The line step less one is kept in 16 bits, so steps back fit too: -1 becomes 0xFFFE. An
    // address step of 0 takes the value 4095, which no other step uses in this form, as those up
    // to 4095 end at 4094.
    const std::uint32_t lineField = static_cast<std::uint32_t>(lineStep - 1) & 0xFFFF;
    const std::uint32_t addressField = addressStep == 0 ? 4095 : addressStep - 1;
    // Line step -1 with address step 4095 would give just the bits that announce the long form
    // below, so that pair is written in the long form itself.
    if (addressStep <= 4095 && !(lineField == 0xFFFE && addressField == 0xFFE)) {
        out.U32(11 | p << 2 | lineField << 4 | addressField << 20);
        return;
    }
    out.U32(11 | p << 2 | 0x0FFEFFFEu << 4);
    out.U16(static_cast<std::uint16_t>(lineField));
    out.U16(static_cast<std::uint16_t>(addressStep - 1));
}

// The largest steps that the long form holds. A line step of -32767 to 32768, less one, fills a
// signed 16-bit field; an address step of 65536, less one, is 65535.
constexpr std::int64_t kMaxLineStep = 32768;
constexpr std::uint32_t kMaxAddressStep = 65536;

} // namespace

std::vector<std::uint8_t> WriteBlockDebugStream(const BlockContents& contents) {
    const CipherKey key = CipherKeyFromPassPhrase(contents.passPhrase);
    ByteWriter out;
    out.U32(static_cast<std::uint32_t>(contents.units.size()));
    for (const BlockUnit& unit : contents.units) {
        ByteWriter body;
        std::int64_t line = unit.rows.empty() ? 1 : unit.rows.front().line;
        std::uint32_t offset = unit.codeStart;
        for (const BlockLineRow& row : unit.rows) {
            // Rows are expected in rising order of offset: one that lies before the current
            // position, or at or past the end of the unit's code, is left out.
            if (row.offset < offset || row.offset >= unit.codeStart + unit.codeSize) continue;
            const bool newProc = !row.procedure.empty();
            // Nothing moves and no procedure starts. The first row is often such a one, since the
            // unit's header already gives its line and the code's start.
            if (row.offset == offset && row.line == line && !newProc) continue;
            // Steps too large for one record go in pieces; only the last one starts the procedure.
            std::uint32_t addressLeft = row.offset - offset;
            std::int64_t lineLeft = row.line - line;
            // An address step of 70000 with a line step of 5 becomes a record of (5, 65536) and
            // then the final one of (0, 4464).
            while (addressLeft > kMaxAddressStep || lineLeft > kMaxLineStep ||
                   lineLeft < -kMaxLineStep + 1) {
                const std::int64_t lineStep =
                    std::clamp<std::int64_t>(lineLeft, -kMaxLineStep + 1, kMaxLineStep);
                const std::uint32_t addressStep = std::min(addressLeft, kMaxAddressStep);
                writeRecord(body, lineStep, addressStep, false);
                lineLeft -= lineStep;
                addressLeft -= addressStep;
            }
            writeRecord(body, lineLeft, addressLeft, newProc);
            // The name follows its record directly; the record's procedure bit is what tells that
            // one is there.
            if (newProc) writeName(body, row.procedure, key);
            line = row.line;
            offset = row.offset;
        }
        writeName(out, unit.name, key);
        out.U32(static_cast<std::uint32_t>(unit.rows.empty() ? 1 : unit.rows.front().line));
        out.U32(unit.codeStart);
        out.U32(unit.codeSize);
        // The size stands in front of the records, which is why they are collected in `body`
        // first.
        out.U32(static_cast<std::uint32_t>(body.Data().size()));
        out.Bytes(body.Data());
    }
    return std::move(out.Data());
}

namespace {

std::vector<std::uint8_t> deflateBytes(std::span<const std::uint8_t> data) {
    // compressBound gives the worst case, so the output cannot run out of room; compress2 then
    // puts the true size in its place. An empty result means failure, as even empty input gives a
    // few bytes of zlib stream.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

// Writes the layout that ParseSectionBlock reads from version 6000 on. The two leak bytes go out
// whatever contents.version says, while the parser expects them only from 6000, so the version
// must be at least that.
std::vector<std::uint8_t> WriteSectionBlock(const BlockContents& contents) {
    ByteWriter out;
    out.U32(kDataBlockMagic);
    out.U16(contents.version);
    out.F64(contents.buildDate);
    out.U8(contents.leakOptions);
    out.U8(contents.leakOptionsFromProgram ? 1 : 0);
    // The table's length is in bytes, not entries: 3 tags give 27.
    out.U32(static_cast<std::uint32_t>(contents.tags.size() * 9));
    for (const auto& tag : contents.tags) {
        out.U8(tag.tag);
        out.U32(tag.offset);
        out.U32(tag.size);
    }
    const auto options = deflateBytes(contents.options);
    out.U32(static_cast<std::uint32_t>(options.size()));
    out.Bytes(options);
    // Laid out lowest byte first, as le32 puts it together again in checkWordFits. Enciphering a
    // known value lets a reader test a pass phrase without the phrase being stored.
    std::uint8_t check[4] = {static_cast<std::uint8_t>(kDataBlockMagic),
                             static_cast<std::uint8_t>(kDataBlockMagic >> 8),
                             static_cast<std::uint8_t>(kDataBlockMagic >> 16),
                             static_cast<std::uint8_t>(kDataBlockMagic >> 24)};
    TEAEncryptBuffer(check, check, 4, CipherKeyFromPassPhrase(contents.passPhrase));
    out.Bytes(check);
    ByteWriter debug;
    const auto stream = WriteBlockDebugStream(contents);
    // This length lies inside the compressed part, where readDebugStream looks for it after
    // inflating.
    debug.U32(static_cast<std::uint32_t>(stream.size()));
    debug.Bytes(stream);
    out.Bytes(deflateBytes(debug.Data()));
    return std::move(out.Data());
}

} // namespace quorvel::crash
