// What deleting a project may touch, and project files read by Python.

#include "trace_test_support.h"

#include "platform/paths.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

// The helpers here let a test put plain files on disk and have a saved file read by Python, so
// that the C++ reader cannot hide a mistake of the C++ writer.
class ProjectFilesTest : public TraceTest {
protected:
    std::string touch(const std::string& name) {
        const auto p = dir / name;
        // An output stream does not create folders, so without this step a name such as
        // "job/ir/ir0.QLD" would leave no file behind.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
    // Runs a Python snippet with the path as sys.argv[1]; its standard output.
    std::string python(const std::string& code, const std::string& arg) const {
        // The script file is overwritten on each call. Only standard output comes back: a snippet
        // that fails gives an empty or shortened text, which then differs from what the caller
        // expects.
        const std::string script = path("oracle.py");
        std::ofstream(script) << code;
        std::string out;
        if (FILE* pipe = popen(("/usr/bin/python3 " + script + " '" + arg + "'").c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        return out;
    }
};

TEST_F(ProjectFilesTest, OnlyFilesInsideTheProjectFolderAreListedAndDeleted) {
    TPro project;
    project.SetPath((dir / "job").string());
    const std::string inside = touch("job/LS0POS1.QLD");
    const std::string nested = touch("job/ir/ir0.QLD");
    const std::string outside = touch("elsewhere/precious.QLD");
    // As text this path starts with the project folder, but ".." leads out of it to the outside
    // file. A bare comparison of the beginnings would accept it.
    const std::string sneaky = (dir / "job" / ".." / "elsewhere" / "precious.QLD").string();
    project.AddLS("A", "A");
    project.SetFileName(0, 1, inside);
    project.SetFileName(0, 2, outside);
    project.SetIRFileName(0, 0, nested);
    project.SetIRFileName(0, 1, sneaky);
    project.SetSumFile(0, "/etc/passwd");
    // This name lies inside the folder, but no such file exists, so it must not appear in the list
    // either.
    project.SetFileName(0, 3, (dir / "job" / "missing.QLD").string());

    const auto files = ProjectFilesToDelete(project);
    EXPECT_EQ(files, (std::vector<std::string>{nested, inside}));
    // The project file is "job.QPN" beside the folder "job", not in it. It is therefore handed
    // over as an argument of its own and is deleted although it lies outside the folder.
    const std::string projectFile = touch("job.QPN");
    EXPECT_TRUE(DeleteProjectFiles(project, files, projectFile));
    EXPECT_FALSE(platform::FileExists(inside));
    EXPECT_FALSE(platform::FileExists(nested));
    EXPECT_FALSE(platform::FileExists(projectFile));
    EXPECT_TRUE(platform::FileExists(outside));
    // The folder still holds the (now empty) "ir" folder, so it stays.
    EXPECT_TRUE(platform::DirectoryExists((dir / "job").string()));

    // A list handed in with an outside path still deletes nothing outside.
    EXPECT_FALSE(DeleteProjectFiles(project, {outside}, {}));
    EXPECT_TRUE(platform::FileExists(outside));

    // Without a folder nothing counts as inside.
    TPro noFolder;
    noFolder.AddLS("B", "B");
    noFolder.SetFileName(0, 0, outside);
    EXPECT_TRUE(ProjectFilesToDelete(noFolder).empty());
    // A refused deletion also keeps the name in the project, so the entry still points at the file
    // that is there.
    EXPECT_FALSE(DeleteProjectTraceFile(noFolder, 0, 0));
    EXPECT_EQ(noFolder.GetFileName(0, 0), outside);
}

TEST_F(ProjectFilesTest, SavedProjectReadsBackWithConfigparser) {
    TPro project;
    project.SetName("Halle 7");
    project.SetOperator("Jörg");
    project.SetLocation("Köln");
    project.SetPath("/data/halle");
    project.SetInfoLines({"eins", "zwei"});
    project.AddLS("Links", "vorne");
    project.SetFileName(0, 3, "/data/halle/LS0POS3.QLD");
    project.SetSumTraces(0, 9);
    ASSERT_TRUE(project.SaveToFile(path("halle.QPN")));
    // Turning interpolation off keeps "%" literal, and the str transform keeps the case of the
    // keys. NumLS holds the highest index, so one loudspeaker prints 0; bit 0x100 prints as 256;
    // the info keys count from 1, so "Zeile2" is the second line.
    const std::string out = python(R"(import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1], encoding="utf-8")
p = c["Projekt"]
print(p["Name"], p["Operator"], p["Location"], p["NumLS"], int(p["Settings"]) & 0x100, sep="|")
print(float(p["Created"]) > 40000, c["Info"]["Zeilen"], c["Info"]["Zeile2"], sep="|")
print(c["LS 0"]["Name"], c["LS 0"]["Memo"], c["LS 0"]["Datei 3"], c["LS 0"]["SumTraces"], sep="|")
)",
                                   path("halle.QPN"));
    EXPECT_EQ(out, "Halle 7|Jörg|Köln|0|256\nTrue|2|zwei\nLinks|vorne|/data/halle/LS0POS3.QLD|9\n");
}

TEST_F(ProjectFilesTest, RenamingACurveRewritesTheNameInItsHeader) {
    TPro project;
    project.AddLS("A", "A");
    // The curve is a copy in the test folder, because renaming writes into the file itself. "Neuer
    // Name" has 10 characters, so byte 264 becomes 10 and the text fills bytes 265 to 274.
    project.SetFileName(0, 0, copyGolden("saved_smoothed.qld"));
    project.RenameTrace(0, 0, "Neuer Name");
    EXPECT_EQ(project.GetTraceCaption(0, 0), "Neuer Name");
    // The name field at offset 264: a length byte and Windows-1252 text.
    const std::string out = python(R"(import sys
data = open(sys.argv[1], "rb").read()
print(data[265:265 + data[264]].decode("cp1252"))
)",
                                   path("saved_smoothed.qld"));
    EXPECT_EQ(out, "Neuer Name\n");
}

} // namespace
} // namespace quorvel::test
