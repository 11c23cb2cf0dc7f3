#include <stdexcept>

#include "TestFake.h"
#include "files/ShellLaunch.h"

namespace {

using platform::fake::FakeProgram;

const std::u16string kTool = u"C:\\FB\\bin\\instsvc.exe";
const std::u16string kFileLine = u"\rArquivo:C:\\FB\\bin\\instsvc.exe";

TEST(ShellErrorTextTest, EveryCode) {
  struct Case {
    std::uint32_t code;
    std::u16string text;  // before the file line; empty: success
  } cases[] = {
      {2, u"Arquivo Não Encontrado"},
      {3, u"The specified path was not found."},
      {5, u"Windows 95 only: The operating system denied access to the specified file."},
      {8, u"Windows 95 only: There was not enough memory to complete the operation."},
      {11, u"Arquivo EXE Inválido."},
      {26, u"A sharing violation occurred."},
      {27, u"The filename association is incomplete or invalid."},
      {28, u"The DDE transaction could not be completed because the request timed out."},
      {29, u"The DDE transaction failed."},
      {30, u"The DDE transaction could not be completed because other DDE transactions were being processed."},
      {31, u"There is no application associated with the given filename extension."},
      {32, u"Windows 95 only: The specified dynamic-link library was not found."},
      // Every other result of 32 or less is a failure too, 0 above all
      // (out of memory or resources).
      {0, u"Falha ao executar o arquivo (código 0)."},
      {1, u"Falha ao executar o arquivo (código 1)."},
      {4, u"Falha ao executar o arquivo (código 4)."},
      {12, u"Falha ao executar o arquivo (código 12)."},
      {25, u"Falha ao executar o arquivo (código 25)."},
      {33, u""},
      {42, u""},
      {0x80000000u, u""},
      {0xFFFFFFFFu, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellErrorText(c.code, kTool), c.text.empty() ? c.text : c.text + kFileLine) << c.code;
  }
  // The file name is used exactly as given.
  EXPECT_EQ(ShellErrorText(2, u"instsvc"), u"Arquivo Não Encontrado\rArquivo:instsvc");
  EXPECT_EQ(ShellErrorText(2, u""), u"Arquivo Não Encontrado\rArquivo:");
}

class ShellOpenTest : public FakeTest {};

TEST_F(ShellOpenTest, LaunchArguments) {
  struct Case {
    std::u16string file, parameters;
    int show;
    std::optional<std::u16string> passedParameters;
    std::u16string directory;
  } cases[] = {
      {kTool, u"stop", 0, u"stop", u"C:\\FB\\bin\\"},
      {kTool, u"", 1, std::nullopt, u"C:\\FB\\bin\\"},  // no parameters at all
      {u"instsvc.exe", u" stop ", 5, u" stop ", u""},   // no folder part
      {u"C:instsvc.exe", u"stop", 0, u"stop", u"C:"},   // a drive's current folder
      {u"\\\\server\\share\\a:b\\x.exe", u"", 0, std::nullopt, u"\\\\server\\share\\a:b\\"},
  };
  os.application.handle = 0x1234;
  for (const auto& c : cases) {
    EXPECT_EQ(ShellOpen(c.file, c.parameters, c.show, false), u"Arquivo Não Encontrado\rArquivo:" + c.file);
    const auto& launch = os.processes.shellLaunches.back();
    EXPECT_EQ(launch.file, c.file);
    EXPECT_EQ(launch.parameters, c.passedParameters);
    EXPECT_EQ(launch.directory, c.directory);
    EXPECT_EQ(launch.showCommand, c.show);
    EXPECT_EQ(launch.ownerWindow, 0x1234u);
  }
}

TEST_F(ShellOpenTest, ResultsAndTheErrorBox) {
  struct Case {
    const char* name;
    std::uint32_t code;
    bool showError;
    std::u16string result, shown;  // shown: what reaches the user, empty for nothing
  } cases[] = {
      {"success", 42, true, u"", u""},
      {"missing file", 2, false, u"Arquivo Não Encontrado" + kFileLine, u""},
      // The box repeats the file line that the text already ends with.
      {"no association, shown", 31, true,
       u"There is no application associated with the given filename extension." + kFileLine,
       u"There is no application associated with the given filename extension." + kFileLine + kFileLine},
      {"out of resources", 0, false, u"Falha ao executar o arquivo (código 0)." + kFileLine, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os.application.boxes.clear();
    os.processes.onShellExecute = [&](const platform::ShellLaunch&) { return c.code; };
    EXPECT_EQ(ShellOpen(kTool, u"stop", 0, c.showError), c.result);
    if (c.shown.empty()) {
      EXPECT_TRUE(os.application.boxes.empty());
    } else {
      ASSERT_EQ(os.application.boxes.size(), 1u);
      EXPECT_EQ(os.application.boxes[0].text, c.shown);
      EXPECT_EQ(os.application.boxes[0].caption.substr(0, 8), u"ERRO    ");
    }
  }
}

TEST_F(ShellOpenTest, StartsAKnownProgramAndNeverWaits) {
  os.processes.AddProgram(kTool, FakeProgram::NeverEnds());
  EXPECT_EQ(ShellOpen(kTool, u"stop", 0, true), u"");
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
  EXPECT_TRUE(os.application.boxes.empty());
}

TEST_F(ShellOpenTest, ARaisedErrorBecomesItsMessage) {
  struct Case {
    std::function<std::uint32_t(const platform::ShellLaunch&)> fail;
    std::u16string result;
  } cases[] = {
      {[](const platform::ShellLaunch&) -> std::uint32_t { throw std::runtime_error("Sem memória"); }, u"Sem memória"},
      // An error without a message still must not read as success.
      {[](const platform::ShellLaunch&) -> std::uint32_t { throw std::runtime_error(""); },
       u"Erro inesperado (unexpected error)"},
      {[](const platform::ShellLaunch&) -> std::uint32_t { throw 7; }, u"Erro inesperado (unexpected error)"},
  };
  for (const auto& c : cases) {
    os.application.boxes.clear();
    os.processes.onShellExecute = c.fail;
    EXPECT_EQ(ShellOpen(kTool, u"stop", 0, false), c.result);
    EXPECT_TRUE(os.application.boxes.empty());
    // Shown, the box carries the file line once.
    EXPECT_EQ(ShellOpen(kTool, u"stop", 0, true), c.result);
    ASSERT_EQ(os.application.boxes.size(), 1u);
    EXPECT_EQ(os.application.boxes[0].text, c.result + kFileLine);
  }
}

}  // namespace
