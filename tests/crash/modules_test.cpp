// Modules and processes: registration on first use, exports, the process list and the texts of the
// report tables.

#include "crash/address_resolution.h"
#include "crash/modules.h"
#include "crash/sys_services.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::crash {
namespace {

TEST(Modules, ModuleLoadedAfterStartRegistersOnTheSpot) {
    // A library this program does not link: loaded now, resolved from its exports.
    struct Candidate {
        const char *file, *function;
    };
    void* function = nullptr;
    std::string file;
    // Takes the first library that is installed and not yet loaded; if none qualifies, function
    // stays null and the test is skipped.
    for (const Candidate c :
         {Candidate{"libexpat.so.1", "XML_ParserCreate"},
          Candidate{"libuuid.so.1", "uuid_generate"}, Candidate{"libcrypt.so.1", "crypt"}}) {
        // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already in the
        // process, and such a library could not show registration on first use.
        if (dlopen(c.file, RTLD_NOW | RTLD_NOLOAD)) continue; // loaded before: not new
        // The library is not closed again, since the look-ups below need its code to stay mapped.
        if (void* library = dlopen(c.file, RTLD_NOW | RTLD_LOCAL)) {
            function = dlsym(library, c.function);
            file = c.file;
            break;
        }
    }
    if (!function) GTEST_SKIP() << "no library to load is installed";
    // One byte past the entry, so the look-up has to find the function whose range holds the
    // address and cannot rely on an equal start.
    const auto address = reinterpret_cast<std::uintptr_t>(function) + 1;
    const TZidezoModuleInfo* module = LookupModuleInfoAt(address);
    ASSERT_NE(module, nullptr);
    // Compares the part before the first dot, "libexpat" for "libexpat.so.1", so a folder or a
    // longer version in the module's name does no harm.
    EXPECT_NE(module->name.find(file.substr(0, file.find('.'))), std::string::npos);
    EXPECT_EQ(module->moduleKind, kModuleLibrary);
    EXPECT_EQ(module->blockVersion, kLibraryBlockVersion);
    EXPECT_FALSE(module->functions.empty());
    EXPECT_EQ(LookupModuleInfoAt(address), module) << "found again, not registered twice";
    LocationRecord record;
    ResolveAddress(address, 0, record, false, true);
    EXPECT_EQ(record.module, module);
    EXPECT_GE(record.kind, kLocationProcedure);
    Dl_info info{};
    // Several exports can share one address, so the expected name is the one dladdr gives for it,
    // not the name that was passed to dlsym.
    ASSERT_NE(dladdr(function, &info), 0);
    EXPECT_EQ(record.procedureName, info.dli_sname) << "the export's own name";
}

TEST(Modules, RefreshListsEveryLoadedModuleAndReadsLightOnesFullyLater) {
    RefreshModulesList();
    const auto listed = ListedModules();
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // The second member of each listed pair is the module's file name; the program itself must be
    // among them.
    const bool program = std::any_of(listed.begin(), listed.end(), [](const auto& m) {
        return m.second == GetOwnModuleFileName();
    });
    EXPECT_TRUE(program);
    // The refresh registers modules in light mode and must switch it off again, or later look-ups
    // would not read modules fully.
    EXPECT_FALSE(LightModeOn());
    // libc, registered light by the refresh unless looked up before, is read fully on lookup.
    const TZidezoModuleInfo* libc = LookupModuleInfoAt(reinterpret_cast<std::uintptr_t>(&getpid));
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(libc->moduleKind, kModuleLibrary);
}

// While a fault's thread holds the dynamic loader's locks the modules are walked without them:
// the walk finds what dl_iterate_phdr finds (every module the loader has finished loading), and
// the module look-ups without the loader agree with dladdr.
TEST(Modules, WalksWithoutTheLoadersLocksFindWhatTheLoaderReports) {
    struct Module {
        std::string name;
        std::uintptr_t address = 0;
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> loaded; // PT_LOAD start, size
        // Compares the name, the load address and each PT_LOAD segment, so std::find below accepts
        // a module only when all of them agree.
        bool operator==(const Module&) const = default;
    };
    // Runs one walk with the flag set as asked and then clears it, so that the code after it uses
    // the loader normally again. The callback captures nothing, as it is passed as a plain
    // function pointer; the result vector travels through the data pointer.
    const auto walk = [](bool held) {
        std::vector<Module> modules;
        SetLoaderLocksHeldByFault(held);
        IterateLoadedModules(
            [](dl_phdr_info* info, std::size_t, void* data) {
                // Name and segments are copied into the test's own objects, so the comparison does
                // not depend on the loader's memory after the walk. A null name becomes an empty
                // one.
                Module m{info->dlpi_name ? info->dlpi_name : "", info->dlpi_addr, {}};
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD)
                        m.loaded.emplace_back(info->dlpi_phdr[i].p_vaddr,
                                              info->dlpi_phdr[i].p_memsz);
                static_cast<std::vector<Module>*>(data)->push_back(std::move(m));
                // Zero lets the walk go on to the next module; with dl_iterate_phdr any other
                // value ends it.
                return 0;
            },
            &modules);
        SetLoaderLocksHeldByFault(false);
        return modules;
    };
    const std::vector<Module> reported = walk(false);
    const std::vector<Module> walked = walk(true);
    ASSERT_GE(reported.size(), 3u); // the program, the C library, the loader
    // Equal counts, together with finding each walked module among the reported ones, show that
    // the two walks agree whatever their order.
    EXPECT_EQ(walked.size(), reported.size());
    for (const Module& m : walked) {
        SCOPED_TRACE(m.name);
        EXPECT_NE(std::find(reported.begin(), reported.end(), m), reported.end());
    }

    for (const void* address : {reinterpret_cast<const void*>(&getpid),
                                reinterpret_cast<const void*>(&GetOwnModuleFileName),
                                reinterpret_cast<const void*>(&dlopen)}) {
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0);
        std::uintptr_t start = 0;
        std::string file;
        // dladdr is the reference: the look-up without the loader must give the same start address
        // and the same file name.
        ASSERT_TRUE(LoaderFreeModuleAt(reinterpret_cast<std::uintptr_t>(address), start, file));
        EXPECT_EQ(start, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        EXPECT_EQ(file, info.dli_fname);
    }
    std::uintptr_t start = 0;
    std::string file;
    int onTheStack = 0;
    // An address on the stack lies in no module, so the look-up must fail instead of giving the
    // nearest one.
    EXPECT_FALSE(LoaderFreeModuleAt(reinterpret_cast<std::uintptr_t>(&onTheStack), start, file));
}

TEST(Modules, ExportSearch) {
    // Entries are name, start and size, in ascending order of start; the result is an index, or -1
    // for no match. "a" covers 100 to 110 with both ends, so 99 and 111 miss. "b" has size 0 and
    // still matches its own start, 200, and "c" reaches 300 + 5 = 305.
    const std::vector<TZidezoFunctionInfo> list = {{"a", 100, 10}, {"b", 200, 0}, {"c", 300, 5}};
    EXPECT_EQ(FindFunctionByAddress(99, list), -1);
    EXPECT_EQ(FindFunctionByAddress(100, list), 0);
    EXPECT_EQ(FindFunctionByAddress(110, list), 0) << "the range holds its end";
    EXPECT_EQ(FindFunctionByAddress(111, list), -1);
    EXPECT_EQ(FindFunctionByAddress(200, list), 1);
    EXPECT_EQ(FindFunctionByAddress(305, list), 2);
}

TEST(Modules, SplitExportNames) {
    struct Case {
        const char* name;
        bool found;
        const char *unit, *cls, *procedure;
    };
    // In the "@" form the text from "$" on is dropped, and three names give unit, class and
    // procedure while two leave the class empty. Without a "$" that form is refused. The dotted
    // form loses its "@8", a plain name is a procedure alone, and a name starting with "?" is
    // refused.
    const Case cases[] = {
        {"@Unit@TClass@Method$qqrv", true, "Unit.pas", "TClass", "Method"},
        {"@Unit@Proc$qqrv", true, "Unit.pas", "", "Proc"},
        {"@Unit@Proc", false, "", "", ""},
        {"Unit.Proc@8", true, "Unit.pas", "", "Proc"},
        {"plain_function", true, "", "", "plain_function"},
        {"?mangled@@YAXXZ", false, "", "", ""},
    };
    for (const Case& c : cases) {
        LocationRecord r;
        EXPECT_EQ(SplitExportName(c.name, r), c.found) << c.name;
        // For a refused name the contents of the record are not checked, so callers should rely on
        // the result first.
        if (!c.found) continue;
        EXPECT_EQ(r.unitName, c.unit) << c.name;
        EXPECT_EQ(r.className, c.cls) << c.name;
        EXPECT_EQ(r.procedureName, c.procedure) << c.name;
    }
}

TEST(Processes, ListHoldsThisProcess) {
    const auto processes = RefreshProcessesList();
    EXPECT_TRUE(
        std::is_sorted(processes.begin(), processes.end(),
                       [](const auto& a, const auto& b) { return a.processId < b.processId; }));
    // The process finds itself by its id, which gives an entry whose name, threads and memory can
    // be checked against known facts.
    const auto self = std::find_if(processes.begin(), processes.end(), [](const auto& p) {
        return p.processId == static_cast<std::uint32_t>(getpid());
    });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->name, GetOwnModuleFileName());
    EXPECT_GE(self->threads, 1u);
    EXPECT_GT(self->memory, 0u);
    EXPECT_EQ(GetParentProcessID(), static_cast<std::uint32_t>(getppid()));
}

TEST(Processes, PriorityClassesAndReportTexts) {
    struct Case {
        int base;
        std::uint32_t priorityClass;
    };
    // The pairs 5 and 6, 12 and 13, and 23 and 24 sit on either side of a change of class, so a
    // border moved by one fails here. Base 0 has no class and gives 0.
    for (const Case c : {Case{0, 0}, Case{1, 64}, Case{5, 64}, Case{6, 0x4000}, Case{8, 32},
                         Case{12, 0x8000}, Case{13, 128}, Case{23, 128}, Case{24, 256}})
        EXPECT_EQ(PriorityClassOfBase(c.base), c.priorityClass) << c.base;
    EXPECT_EQ(PriorityClassName(32), "Normal");
    EXPECT_EQ(PriorityClassName(0x8000), "Above-Normal");
    EXPECT_EQ(PriorityClassName(7), "");
    // Nice values go through a base priority first: 0 ends in class 32, "Normal", and 19, the
    // lowest priority, in class 64.
    EXPECT_EQ(PriorityClassOfBase(BasePriorityOfNice(0)), 32u);
    EXPECT_EQ(PriorityClassOfBase(BasePriorityOfNice(19)), 64u);
    // 1536 / 1024 is 1.5 and rounds to 2, while 2560 / 1024 is 2.5 and also gives 2, not 3. Zero
    // gives an empty text instead of "0 Kb".
    EXPECT_EQ(SizeKbText(1536), "2 Kb");
    EXPECT_EQ(SizeKbText(2560), "2 Kb") << "halves to even";
    EXPECT_EQ(SizeKbText(0), "");
    // Four parts keep the first two and replace the rest by one "x"; a version of two parts is
    // left as it is.
    EXPECT_EQ(VersionWildcardText("1.2.3.4"), "1.2.x");
    EXPECT_EQ(VersionWildcardText("6.1"), "6.1");
    EXPECT_EQ(NumberOrUnknownText(0), "??");
    EXPECT_EQ(NumberOrUnknownText(12), "12");
    EXPECT_EQ(ExtractFolderText("/usr/lib/libz.so"), "/usr/lib");
    std::string description, version;
    // The version is what follows ".so." in the file name, filled up with zeros to four parts:
    // 1.2.13 becomes 1.2.13.0. A name without one clears the version left by the call before.
    GetFileDescriptionVersion("/usr/lib/libz.so.1.2.13", description, version);
    EXPECT_EQ(version, "1.2.13.0");
    GetFileDescriptionVersion("/usr/bin/quorvel", description, version);
    EXPECT_EQ(version, "");
}

} // namespace
} // namespace quorvel::crash
