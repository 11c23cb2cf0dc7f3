#include "program/RemainsReport.h"

#include <type_traits>

#include "platform/Services.h"
#include "support/Strings.h"
#include "program/Options.h"
#include "program/PlannedChanges.h"

namespace {

// The server program found behind an entry: its evidence, or null.
void ServerProgramJson(support::JsonWriter& json, const std::u16string& serverProgram) {
  json.Key("serverProgram");
  if (serverProgram.empty()) {
    json.Null();
  } else {
    json.String(serverProgram);
  }
}

const char* StartTypeName(std::uint32_t startType) {
  switch (startType) {
    case platform::kServiceBootStart: return "boot";
    case platform::kServiceSystemStart: return "system";
    case platform::kServiceAutoStart: return "auto";
    case platform::kServiceDisabled: return "disabled";
    default: return "manual";  // kServiceDemandStart; the manager reports no other type
  }
}

const char* StateName(std::uint32_t state) {
  switch (state) {
    case platform::kServiceStartPending: return "startPending";
    case platform::kServiceStopPending: return "stopPending";
    case platform::kServiceRunning: return "running";
    case platform::kServiceContinuePending: return "continuePending";
    case platform::kServicePausePending: return "pausePending";
    case platform::kServicePaused: return "paused";
    default: return "stopped";  // kServiceStopped; the manager reports no other state
  }
}

std::u16string StartTypeText(std::uint32_t startType) {
  switch (startType) {
    case platform::kServiceBootStart: return u"in\u00EDcio pelo carregador do sistema";
    case platform::kServiceSystemStart: return u"in\u00EDcio com o n\u00FAcleo do sistema";
    case platform::kServiceAutoStart: return u"in\u00EDcio autom\u00E1tico";
    case platform::kServiceDisabled: return u"desativado";
    default: return u"in\u00EDcio manual";
  }
}

std::u16string StateText(std::uint32_t state) {
  switch (state) {
    case platform::kServiceStartPending: return u"iniciando";
    case platform::kServiceStopPending: return u"parando";
    case platform::kServiceRunning: return u"em execu\u00E7\u00E3o";
    case platform::kServiceContinuePending: return u"retomando";
    case platform::kServicePausePending: return u"pausando";
    case platform::kServicePaused: return u"pausado";
    default: return u"parado";
  }
}

// Said of an entry with no server program behind it.
constexpr char16_t kNoServerProgram[] = u" (sem programa servidor: n\u00E3o \u00E9 um servidor)";

std::u16string ViewText(RegistryView view) {
  return view == RegistryView::Bits32 ? u"registro de 32 bits" : u"registro de 64 bits";
}

const char* ViewName(RegistryView view) { return view == RegistryView::Bits32 ? "32" : "64"; }

// Each kind's line, without the preview's prefix.
std::u16string Line(const RemainingService& r) {
  // A service registered without a display name shows its name alone.
  return u"Permanece o servi\u00E7o " + r.name + (r.displayName.empty() ? u"" : u" (\"" + r.displayName + u"\")") +
         u", " + StartTypeText(r.startType) + u", " + StateText(r.state) + u": " + r.binaryPath;
}

std::u16string Line(const RemainingUninstallEntry& r) {
  std::u16string line = u"Permanece a entrada de desinstala\u00E7\u00E3o \"" + r.displayName + u"\"";
  if (!r.version.empty()) line += u" vers\u00E3o " + r.version;
  line += u" (" + ViewText(r.view) + u", " + r.key + u")";
  if (!r.installLocation.empty()) line += u", pasta " + r.installLocation;
  if (!r.uninstallString.empty()) line += u", desinstalador " + r.uninstallString;
  if (r.serverProgram.empty()) line += kNoServerProgram;
  return line;
}

std::u16string Line(const RemainingInstance& r) {
  return u"Permanece a inst\u00E2ncia registrada " + r.name + u" (" + ViewText(r.view) + u"): " + r.folder +
         (!r.folderExists           ? u" (a pasta n\u00E3o existe)"
          : r.serverProgram.empty() ? u" (a pasta existe" + std::u16string(kNoServerProgram).substr(2)
                                    : u" (a pasta existe)");
}

std::u16string Line(const RemainingStartupEntry& r) {
  return u"Permanece a entrada de inicializa\u00E7\u00E3o " + r.key + u" \"" + r.name + u"\" (" + ViewText(r.view) +
         u"): " + r.command + (r.serverProgram.empty() ? kNoServerProgram : u"");
}

std::u16string Line(const RemainingRunningServer& r) {
  std::u16string line =
      u"Permanece em execu\u00E7\u00E3o o servidor " + r.image + u" (PID " + support::Digits(r.pid, 0) + u")";
  if (r.path) line += u" de " + *r.path;
  return line + (r.outsideRunFolders ? u", fora das pastas que a execu\u00E7\u00E3o remove: n\u00E3o \u00E9 finalizado"
                                     : u": n\u00E3o p\u00F4de ser finalizado");
}

std::u16string Line(const RemainingServerProgram& r) { return u"Permanece o programa servidor " + r.path; }

std::u16string Line(const RemainingClientLibrary& r) {
  return u"Permanece a biblioteca cliente " + r.path + u" (n\u00E3o \u00E9 um servidor)";
}

std::u16string Line(const RemainingUntrustedProgram& r) {
  return u"Permanece a instala\u00E7\u00E3o de " + r.path +
         u", que n\u00E3o foi executado porque outro usu\u00E1rio pode troc\u00E1-lo: " + r.reason;
}

std::u16string Line(const RemainingLiveOldFolder& r) {
  return u"Permanece a pasta " + r.path +
         u", que n\u00E3o \u00E9 exclu\u00EDda apesar de \"_OLD\" no caminho "
         u"porque um servidor a usa: " +
         r.evidence;
}

std::u16string Line(const RemainingLookFailedOldFolder& r) {
  std::u16string parts;
  for (const std::u16string& part : r.failedParts) parts += (parts.empty() ? u"" : u", ") + part;
  return u"Permanece a pasta " + r.path +
         u", que n\u00E3o \u00E9 exclu\u00EDda porque parte da busca por servidores falhou (" + parts +
         u"): nenhuma execu\u00E7\u00E3o a exclui enquanto essa parte falhar";
}

std::u16string Line(const RemainingUnfinishedRetire& r) {
  return u"Permanece a pasta " + r.folder +
         u", uma aposentadoria inacabada, para uma pessoa: sem desinstalador nem registro de "
         u"execu\u00E7\u00E3o, nenhuma execu\u00E7\u00E3o a renomeia nem a exclui";
}

std::u16string Line(const RemainingHeldFolder& r) {
  return u"Permanece a pasta " + r.path + u", mantida por " + r.holdFile + u" (dono " + r.owner +
         u"): nenhuma execu\u00E7\u00E3o a altera enquanto ele estiver l\u00E1";
}

std::u16string Line(const RemainingIgnoredHold& r) {
  return u"Permanece sem efeito " + r.holdFile + u": o dono " +
         (r.owner ? (r.owner->empty() ? u"(nenhum)" : *r.owner) : u"(ileg\u00EDvel)") +
         u" n\u00E3o \u00E9 uma conta de confian\u00E7a, e a pasta " + r.path + u" segue como sem ele";
}

std::u16string Line(const RemainingHoldLookFailed& r) {
  return u"Permanece a pasta " + r.path +
         u", que n\u00E3o \u00E9 alterada porque a busca por fbsweep.hold n\u00E3o p\u00F4de olhar " + r.place +
         u": nenhuma execu\u00E7\u00E3o a altera enquanto n\u00E3o puder olhar l\u00E1";
}

std::u16string Line(const RemainingClockLeftFolder& r) {
  return u"Permanece a pasta " + r.path +
         u" como est\u00E1: a data desta m\u00E1quina \u00E9 anterior \u00E0 desta vers\u00E3o do "
         u"fbsweep; acerte o rel\u00F3gio";
}

}  // namespace

std::u16string RemainLine(const Remain& remain) {
  return kPlannedPrefix + std::visit([](const auto& r) { return Line(r); }, remain);
}

namespace {

// Each kind's members, in the remain's object.
void KindJson(support::JsonWriter& json, const RemainingService& r) {
  json.Key("kind").String("service").Key("name").String(r.name);
  json.Key("displayName").String(r.displayName).Key("binaryPath").String(r.binaryPath);
  json.Key("startType").String(StartTypeName(r.startType)).Key("state").String(StateName(r.state));
}

void KindJson(support::JsonWriter& json, const RemainingUninstallEntry& r) {
  json.Key("kind").String("uninstallEntry").Key("registryView").String(ViewName(r.view));
  json.Key("key").String(r.key).Key("displayName").String(r.displayName).Key("version").String(r.version);
  json.Key("installLocation").String(r.installLocation);
  json.Key("uninstallString").String(r.uninstallString);
  ServerProgramJson(json, r.serverProgram);
}

void KindJson(support::JsonWriter& json, const RemainingInstance& r) {
  json.Key("kind").String("instance").Key("registryView").String(ViewName(r.view));
  json.Key("name").String(r.name).Key("folder").String(r.folder).Key("folderExists").Bool(r.folderExists);
  ServerProgramJson(json, r.serverProgram);
}

void KindJson(support::JsonWriter& json, const RemainingServerProgram& r) {
  json.Key("kind").String("serverProgram").Key("path").String(r.path);
}

void KindJson(support::JsonWriter& json, const RemainingClientLibrary& r) {
  json.Key("kind").String("clientLibrary").Key("path").String(r.path);
}

void KindJson(support::JsonWriter& json, const RemainingStartupEntry& r) {
  json.Key("kind").String("startupEntry").Key("registryView").String(ViewName(r.view));
  json.Key("key").String(r.key).Key("name").String(r.name).Key("command").String(r.command);
  ServerProgramJson(json, r.serverProgram);
}

void KindJson(support::JsonWriter& json, const RemainingRunningServer& r) {
  json.Key("kind").String("runningServer").Key("image").String(r.image).Key("pid").Int(r.pid);
  json.Key("path").StringOrNull(r.path);
  json.Key("outsideRunFolders").Bool(r.outsideRunFolders);
}

void KindJson(support::JsonWriter& json, const RemainingUntrustedProgram& r) {
  json.Key("kind").String("untrustedProgram");
  json.Key("path").String(r.path).Key("reason").String(r.reason);
}

void KindJson(support::JsonWriter& json, const RemainingLiveOldFolder& r) {
  json.Key("kind").String("liveOldFolder");
  json.Key("path").String(r.path).Key("evidence").String(r.evidence);
}

void KindJson(support::JsonWriter& json, const RemainingUnfinishedRetire& r) {
  json.Key("kind").String("unfinishedRetire").Key("folder").String(r.folder);
}

void KindJson(support::JsonWriter& json, const RemainingLookFailedOldFolder& r) {
  json.Key("kind").String("lookFailedOldFolder").Key("path").String(r.path).Key("failedParts");
  json.BeginArray();
  for (const std::u16string& part : r.failedParts) json.String(part);
  json.EndArray();
}

void KindJson(support::JsonWriter& json, const RemainingHeldFolder& r) {
  json.Key("kind").String("heldFolder").Key("path").String(r.path);
  json.Key("holdFile").String(r.holdFile).Key("owner").String(r.owner);
}

void KindJson(support::JsonWriter& json, const RemainingIgnoredHold& r) {
  json.Key("kind").String("ignoredHold").Key("path").String(r.path);
  json.Key("holdFile").String(r.holdFile).Key("owner").StringOrNull(r.owner);
}

void KindJson(support::JsonWriter& json, const RemainingClockLeftFolder& r) {
  json.Key("kind").String("clockLeftFolder").Key("path").String(r.path);
}

void KindJson(support::JsonWriter& json, const RemainingHoldLookFailed& r) {
  json.Key("kind").String("holdLookFailed").Key("path").String(r.path).Key("place").String(r.place);
}

}  // namespace

void WriteRemainsJson(support::JsonWriter& json, const std::vector<Remain>& remains) {
  json.BeginArray();
  for (const Remain& remain : remains) {
    json.BeginObject();
    std::visit([&json](const auto& r) { KindJson(json, r); }, remain);
    json.Key("server").Bool(IsServer(remain));
    json.EndObject();
  }
  json.EndArray();
}

void WriteRemainsFailuresJson(support::JsonWriter& json, const std::vector<RemainsFailure>& failures) {
  json.BeginArray();
  for (const RemainsFailure& failure : failures) {
    json.BeginObject();
    json.Key("part").String(failure.part).Key("windowsError");
    if (failure.windowsError) {
      json.Int(*failure.windowsError);
    } else {
      json.Null();
    }
    json.Key("message").String(failure.message);
    json.EndObject();
  }
  json.EndArray();
}

std::u16string RestartPendingLine(const RestartPendingOperation& operation) {
  const std::u16string what =
      operation.newPath ? u"renomeia " + operation.path + u" para " + *operation.newPath : u"exclui " + operation.path;
  return kPlannedPrefix + (u"Rein\u00EDcio pendente: o Windows " + what + u" ao reiniciar");
}

std::u16string RemainsFailureLine(const RemainsFailure& failure) {
  std::u16string line = u"fbsweep: a busca pelo que resta do Firebird n\u00E3o p\u00F4de examinar " + failure.part;
  if (failure.windowsError) line += u" (erro " + support::Digits(*failure.windowsError, 0) + u")";
  return line + u": " + failure.message;
}

int PlanExitCode(int changes, bool serverRemains, bool searchComplete) {
  if (!searchComplete) return 1;
  if (changes > 0) return kExitPlanChanges;
  return serverRemains ? kExitPlanServerRemains : 0;
}
