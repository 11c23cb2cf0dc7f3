#include "program/RunReport.h"

#include <type_traits>

#include "program/RemainsReport.h"
#include "support/JsonWriter.h"

namespace {

using support::JsonWriter;

void WriteAction(JsonWriter& json, const ReportAction& action) {
  json.BeginObject();
  std::visit(
      [&json](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ServiceStopAction>) {
          json.Key("type").String("serviceStop").Key("planned").Bool(a.planned);
          json.Key("tool").StringOrNull(a.tool);
          json.Key("started").Bool(a.started);
          if (a.refused) json.Key("refused").String(*a.refused);
        } else if constexpr (std::is_same_v<A, UninstallerAction>) {
          json.Key("type").String("uninstaller").Key("planned").Bool(a.planned);
          json.Key("path").String(a.path).Key("started").Bool(a.started).Key("endedInTime");
          if (a.endedInTime) {
            json.Bool(*a.endedInTime);
          } else {
            json.Null();
          }
          if (a.refused) json.Key("refused").String(*a.refused);
        } else if constexpr (std::is_same_v<A, FilesDeletedAction>) {
          json.Key("type").String("filesDeleted").Key("planned").Bool(a.planned);
          json.Key("folder").String(a.folder).Key("mask").String(a.mask).Key("count").Int(a.count);
        } else if constexpr (std::is_same_v<A, FolderRetiredAction>) {
          json.Key("type").String("folderRetired").Key("planned").Bool(a.planned);
          json.Key("oldName").String(a.oldName).Key("newName").String(a.newName).Key("renamed").Bool(a.renamed);
        } else if constexpr (std::is_same_v<A, RunLogAction>) {
          json.Key("type").String("runLog").Key("planned").Bool(a.planned);
          json.Key("path").String(a.path).Key("written").Bool(a.written);
        } else if constexpr (std::is_same_v<A, PurgeAction>) {
          json.Key("type").String("purge").Key("planned").Bool(a.planned);
          json.Key("stamp").String(a.stamp).Key("ageDays").Int(a.ageDays).Key("deleted").Bool(a.deleted);
          json.Key("files").Int(a.files).Key("bytes").Int(static_cast<std::int64_t>(a.bytes));
        } else {
          static_assert(!sizeof(A), "every action kind needs its JSON form");
        }
      },
      action);
  json.EndObject();
}

}  // namespace

namespace {

void WriteCandidates(JsonWriter& json, const std::vector<ReportCandidate>& candidates) {
  json.BeginArray();
  for (const ReportCandidate& candidate : candidates) {
    json.BeginObject();
    json.Key("path").String(candidate.path);
    json.Key("kind").String(candidate.kind == CandidateKind::Retired ? "retired" : "installation");
    json.Key("registryRoot").Bool(candidate.registryRoot);
    json.Key("actions").BeginArray();
    for (const ReportAction& action : candidate.actions) WriteAction(json, action);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

void WriteProcesses(JsonWriter& json, const RunReport& report) {
  json.Key("processesEnded").BeginArray();
  for (const EndedProcess& process : report.processesEnded) {
    json.BeginObject();
    json.Key("image").String(process.image).Key("pid").Int(process.pid).Key("planned").Bool(process.planned);
    json.Key("ended").Bool(process.ended);
    json.EndObject();
  }
  json.EndArray();
  json.Key("processesKept").BeginArray();
  for (const KeptProcess& process : report.processesKept) {
    json.BeginObject();
    json.Key("image").String(process.image).Key("pid").Int(process.pid).Key("path").String(process.path);
    json.Key("reason").String(process.reason == KeptReason::FolderNotRemoved ? "folderNotRemoved"
                                                                             : "outsideRunFolders");
    json.EndObject();
  }
  json.EndArray();
}

void WriteProgramAccounts(JsonWriter& json, const std::vector<JudgedAccount>& accounts) {
  json.BeginArray();
  for (const JudgedAccount& account : accounts) {
    json.BeginObject();
    json.Key("program").String(account.program).Key("account").String(account.sid);
    json.Key("trusted").Bool(account.trusted).Key("why").String(AccountReasonName(account.reason));
    json.EndObject();
  }
  json.EndArray();
}

const char* DatabaseStateName(DatabaseState state) {
  return state == DatabaseState::Deleted          ? "deleted"
         : state == DatabaseState::WouldBeDeleted ? "wouldBeDeleted"
         : state == DatabaseState::NotDeleted     ? "notDeleted"
                                                  : "kept";
}

void WriteDatabases(JsonWriter& json, const std::vector<ReportDatabase>& databases) {
  json.BeginArray();
  for (const ReportDatabase& database : databases) {
    json.BeginObject();
    json.Key("path").String(database.path);
    json.Key("kind").String(database.kind == DataFileKind::Backup ? "backup" : "database");
    json.Key("size").Int(static_cast<std::int64_t>(database.size));
    json.Key("lastWriteUtc").StringOrNull(database.lastWriteUtc);
    json.Key("state").String(DatabaseStateName(database.state));
    json.Key("folder").String(database.folder);
    json.Key("deleteFrom").StringOrNull(database.deleteFrom);
    json.EndObject();
  }
  json.EndArray();
}

void WriteRunLock(JsonWriter& json, const std::optional<RunLockState>& runLock) {
  if (!runLock) {
    json.Null();
  } else {
    json.String(*runLock == RunLockState::Held       ? "held"
                : *runLock == RunLockState::Busy     ? "busy"
                : *runLock == RunLockState::Squatted ? "squatted"
                                                     : "unavailable");
  }
}

}  // namespace

std::string ReportJson(const RunReport& report) {
  JsonWriter json(2);
  json.BeginObject();
  json.Key("schemaVersion").Int(report.schemaVersion);
  json.Key("tool").String("fbsweep");
  json.Key("toolVersion").StringOrNull(report.toolVersion);
  json.Key("mode").String(report.mode == ReportMode::Plan ? "plan" : "run");
  json.Key("machine").String(report.machine);
  json.Key("startedUtc").String(report.startedUtc);
  json.Key("endedUtc").String(report.endedUtc);
  json.Key("candidates");
  WriteCandidates(json, report.candidates);
  WriteProcesses(json, report);
  json.Key("programAccounts");
  WriteProgramAccounts(json, report.programAccounts);
  json.Key("remains");
  WriteRemainsJson(json, report.remains);
  json.Key("serverRemains").Bool(report.serverRemains);
  json.Key("remainsSearch")
      .String(report.remainsSearch == RemainsSearchState::Complete     ? "complete"
              : report.remainsSearch == RemainsSearchState::Incomplete ? "incomplete"
                                                                       : "notRun");
  json.Key("remainsFailures");
  WriteRemainsFailuresJson(json, report.remainsFailures);
  json.Key("databases");
  WriteDatabases(json, report.databases);
  json.Key("restartPending").BeginArray();
  for (const RestartPendingOperation& operation : report.restartPending) {
    json.BeginObject();
    json.Key("path").String(operation.path).Key("operation").String(operation.newPath ? "rename" : "delete");
    json.Key("newPath").StringOrNull(operation.newPath);
    json.EndObject();
  }
  json.EndArray();
  json.Key("changed").Bool(report.changed);
  json.Key("exitCode").Int(report.exitCode);
  json.Key("runLock");
  WriteRunLock(json, report.runLock);
  json.Key("clockBehindBuild").Bool(report.clockBehindBuild);
  json.Key("buildDate").StringOrNull(report.buildDate);
  json.EndObject();
  return json.Text() + "\n";
}
