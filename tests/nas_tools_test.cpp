// The fix that puts the web server's user into its group, on NASes with
// and without usermod and addgroup: the tool named is one on PATH, and the
// sed given when there is neither changes exactly the group's line of the
// group file, however its names read to sed, when the shell runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "check.h"
#include "process.h"

namespace {

struct Nas_Path {
    std::string dir;
    std::string old_path;
    explicit Nas_Path(const std::vector<std::string>& tools) {
        char name[] = "/tmp/nas-tools-XXXXXX";
        dir = mkdtemp(name);
        for (const std::string& tool : tools) {
            Write_File(dir + "/" + tool, "#!/bin/sh\nexit 0\n");
            chmod((dir + "/" + tool).c_str(), 0755);
        }
        const char* path = getenv("PATH");
        old_path = path ? path : "";
        setenv("PATH", dir.c_str(), 1);
    }
    ~Nas_Path() {
        setenv("PATH", old_path.c_str(), 1);
        Run_Process({"/bin/rm", "-rf", dir}, {});
    }
};

}  // namespace

TEST(NasTools, TheToolOnPathIsNamed) {
    struct Row {
        std::vector<std::string> tools;
        std::string fix;
    } rows[] = {
        {{"usermod", "addgroup"}, "usermod -a -G www-data nobody # then restart the web server"},
        {{"addgroup"}, "addgroup nobody www-data # then restart the web server"},
    };
    for (const Row& row : rows) {
        Nas_Path path(row.tools);
        EXPECT_EQ(Join_Group_Fix("nobody", "www-data", "/nonexistent"), row.fix);
    }
    // A file of that name that may not be run is no tool.
    Nas_Path path({});
    Write_File(path.dir + "/usermod", "");
    chmod((path.dir + "/usermod").c_str(), 0644);
    EXPECT_EQ(Tool_On_Path("usermod"), false);
    EXPECT_EQ(Join_Group_Fix("nobody", "www-data", "/nonexistent"),
              "# add nobody to group www-data where the NAS keeps its groups (/nonexistent has no line for it), then "
              "restart the web server");
}

TEST(NasTools, WithoutThemTheSedChangesTheGroupsLineAlone) {
    struct Row {
        std::string user, group, before, after;
    } rows[] = {
        {"nobody", "www-data", "root:x:0:\nwww-data:x:33:\nwww-data2:x:34:\n",
         "root:x:0:\nwww-data:x:33:nobody\nwww-data2:x:34:\n"},
        {"nobody", "www-data", "www-data:x:33:alice,bob\n", "www-data:x:33:alice,bob,nobody\n"},
        // Names that sed would read as more than themselves.
        {"a&b", "w.b", "wxb:x:1:\nw.b:x:2:c$d\n", "wxb:x:1:\nw.b:x:2:c$d,a&b\n"},
        {"u/v", "g*", "g*:*:5:\n", "g*:*:5:u/v\n"},
        // The last line without its line end.
        {"nobody", "web", "root:x:0:\nweb:x:9:", "root:x:0:\nweb:x:9:nobody"},
    };
    Nas_Path path({});
    for (const Row& row : rows) {
        std::string file = path.dir + "/group";
        Write_File(file, row.before);
        std::string fix = Join_Group_Fix(row.user, row.group, file);
        ASSERT_EQ(fix.compare(0, 7, "sed -i "), 0) << fix;
        Run_Result ran = Run_Process({"/bin/sh", "-c", fix}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(ran.exit_status, 0) << fix;
        EXPECT_EQ(Read_File(file), row.after) << fix;
    }
}
