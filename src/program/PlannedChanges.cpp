#include "program/PlannedChanges.h"

#include "support/Strings.h"

using platform::recording::Change;
using platform::recording::ChangeKind;

namespace {

bool EndsWithNoCase(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() &&
         support::UpperCase(text.substr(text.size() - tail.size())) == support::UpperCase(tail);
}

}  // namespace

std::u16string PlannedLine(const Change& c) {
  if (!c.done || !platform::recording::ChangesMachine(c.kind)) return {};
  std::u16string text;
  switch (c.kind) {
    case ChangeKind::FileDeleted: text = u"Excluir arquivo " + c.path; break;
    case ChangeKind::FolderDeleted: text = u"Excluir pasta " + c.path; break;
    case ChangeKind::TreeDeleted: text = u"Excluir pasta com todo o conte\u00FAdo " + c.path; break;
    case ChangeKind::Renamed: text = u"Renomear " + c.path + u" para " + c.target; break;
    case ChangeKind::FileWritten: text = u"Gravar arquivo " + c.path; break;
    case ChangeKind::FolderCreated: text = u"Criar pasta " + c.path; break;
    case ChangeKind::ProgramStarted:
      // Only uninstallers are started this way; what one would remove cannot
      // be known, so the preview goes on as if it removed nothing.
      text = u"Executar " + c.path + u" (a pr\u00E9via sup\u00F5e que ele n\u00E3o remove nada)";
      break;
    case ChangeKind::ShellStarted:
      if (EndsWithNoCase(c.path, u"\\instsvc.exe") && c.target == u"stop") {
        text = u"Parar o servi\u00E7o Firebird: " + c.path + u" stop";
      } else {
        text = u"Iniciar " + c.path + (c.target.empty() ? u"" : u" " + c.target);
      }
      break;
    case ChangeKind::ProcessEnded:
      text = u"Finalizar processo " + c.path + u" (PID " + support::Digits(c.pid, 0) + u")";
      break;
    case ChangeKind::AttributesSet:
    case ChangeKind::ProgramWaited: return {};
  }
  return kPlannedPrefix + text;
}

std::u16string PlanSummaryLine(int changes) {
  if (changes == 0) return std::u16string(kPlannedPrefix) + u"Nenhuma altera\u00E7\u00E3o prevista.";
  return std::u16string(kPlannedPrefix) + u"Resumo: " + support::Digits(changes, 0) +
         (changes == 1 ? u" altera\u00E7\u00E3o prevista" : u" altera\u00E7\u00F5es previstas") +
         u"; nada foi alterado.";
}

std::u16string RegistryRootLine(const std::u16string& root) {
  return std::u16string(kPlannedPrefix) + u"Inclu\u00EDda a pasta " + root +
         u", que o registro indica acima da pasta bin\\ localizada: nela est\u00E1 o desinstalador";
}
