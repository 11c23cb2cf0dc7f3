#include <exception>

#include "files/ShellLaunch.h"
#include "errorbox/ErrorNotification.h"
#include "platform/Platform.h"
#include "support/ConsoleOut.h"
#include "platform/TextEncoding.h"
#include "support/Strings.h"

namespace {

// Everything up to and including the last "\" or ":"; empty without either.
std::u16string FolderPart(const std::u16string& fileName) {
  const auto end = fileName.find_last_of(u"\\:");
  return end == std::u16string::npos ? std::u16string() : fileName.substr(0, end + 1);
}

std::u16string FileLine(const std::u16string& fileName) { return u"\rArquivo:" + fileName; }

}  // namespace

std::u16string ShellErrorText(std::uint32_t Code, const std::u16string& FileName) {
  std::u16string text;
  switch (Code) {
    case 2: text = u"Arquivo Não Encontrado"; break;
    case 3: text = u"The specified path was not found."; break;
    case 5: text = u"Windows 95 only: The operating system denied access to the specified file."; break;
    case 8: text = u"Windows 95 only: There was not enough memory to complete the operation."; break;
    case 11: text = u"Arquivo EXE Inválido."; break;
    case 26: text = u"A sharing violation occurred."; break;
    case 27: text = u"The filename association is incomplete or invalid."; break;
    case 28: text = u"The DDE transaction could not be completed because the request timed out."; break;
    case 29: text = u"The DDE transaction failed."; break;
    case 30:
      text = u"The DDE transaction could not be completed because other DDE transactions were being processed.";
      break;
    case 31: text = u"There is no application associated with the given filename extension."; break;
    case 32: text = u"Windows 95 only: The specified dynamic-link library was not found."; break;
    default:
      // ShellExecuteW reports every failure as 32 or less (0 when memory or
      // resources ran out), so none of them may read as success.
      if (Code <= 32) text = u"Falha ao executar o arquivo (código " + support::Digits(Code, 1) + u").";
      break;
  }
  return text.empty() ? text : text + FileLine(FileName);
}

std::u16string ShellOpen(const std::u16string& FileName, const std::u16string& Parameters, int ShowCmd,
                         bool ShowError) {
  std::u16string result;
  try {
    platform::ShellLaunch launch;
    launch.ownerWindow = platform::App().Handle();
    launch.file = FileName;
    if (!Parameters.empty()) launch.parameters = Parameters;
    launch.directory = FolderPart(FileName);
    launch.showCommand = ShowCmd;
    result = ShellErrorText(platform::Procs().ShellExecuteFile(launch), FileName);
  } catch (const std::exception& e) {
    result = platform::FromUtf8(e.what());
    // An error without a message must not read as success either.
    if (result.empty()) result = support::kUnexpectedError;
  } catch (...) {
    // A failure without a type is still a failure: the caller gets its text
    // and goes on without the program.
    result = support::kUnexpectedError;
  }
  if (ShowError && !result.empty()) ShowErrorMessage(result + FileLine(FileName));
  return result;
}
