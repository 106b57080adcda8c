// Desktop entry Exec lines become argument lists without a shell.
#include <gtest/gtest.h>

#include "platform/x11/bundles.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

TEST(ExecLine, SplitsQuotesAndDropsFieldCodes) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* exec;
    std::optional<Args> args;
  };
  for (const Case& c : {
           Case{"gedit %U", Args{"gedit"}},
           Case{"  app  --flag=1   %f ", Args{"app", "--flag=1"}},
           Case{R"("/opt/My App/run" "a \"b\" \\ \$HOME \`x\`" 100%%)", Args{"/opt/My App/run", R"(a "b" \ $HOME `x`)", "100%"}},
           Case{"sh -c 'rm -rf /' %u", Args{"sh", "-c", "'rm", "-rf", "/'"}},  // quotes other than " mean nothing
           Case{"run --x=%i --name %c %k", Args{"run", "--x=", "--name"}},
           Case{R"(run "%f")", Args{"run", "%f"}},
           Case{R"(run "unterminated)", std::nullopt},
       }) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(x11::splitExec(c.exec), c.args);
  }
}

TEST(ExecLine, EntriesAreReadFromTheMainGroupWithEscapes) {
  TempDir dir;
  writeFile(dir / "org.example.Tool.desktop",
            "# comment\n[Desktop Entry]\nName = Tool\\sOne\nName[de]=Werkzeug\nExec=tool\\\\bin %F\n"
            "StartupWMClass=ToolWin\n[Desktop Action New]\nName=New\nExec=other\n");
  auto e = x11::readDesktopEntry(dir / "org.example.Tool.desktop");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "org.example.Tool");
  EXPECT_EQ(e->name, "Tool One");
  EXPECT_EQ(e->exec, "tool\\bin %F");
  EXPECT_EQ(e->startupWmClass, "ToolWin");
  EXPECT_EQ(x11::launchCommand(dir / "org.example.Tool.desktop"), (std::vector<std::string>{"tool\\bin"}));

  writeFile(dir / "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
  EXPECT_FALSE(x11::readDesktopEntry(dir / "gone.desktop"));
}

}  // namespace
}  // namespace tembro::test
