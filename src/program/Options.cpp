#include "program/Options.h"

#include "support/Strings.h"

namespace {

bool IsHelp(const std::u16string& a) { return a == u"--help" || a == u"/?" || a == u"-?" || a == u"-h"; }
bool IsPlan(const std::u16string& a) { return a == u"--plan" || a == u"/N" || a == u"/n"; }
bool IsLog(const std::u16string& a) { return a == u"--log" || a.rfind(u"--log=", 0) == 0; }

// What cannot be the file of "--log FILE" or "--report FILE": a switch,
// this tool's or a mistyped one. Taking it as the name would drop the
// switch, so "--log --plan" would be a real removal with a log named
// "--plan".
bool LooksLikeSwitch(const std::u16string& a) {
  return IsHelp(a) || IsPlan(a) || IsLog(a) || a == u"--json" || a == u"--version" || a == u"--busy-if" ||
         (!a.empty() && (a[0] == u'-' || a[0] == u'/'));
}

// What reading one option at args[i] found: whether args[i] is that option
// at all, and the usage error when it is given wrongly.
struct OptionRead {
  bool matched = false;
  std::optional<RunOptions> usageError;
};
OptionRead NotThisOption() { return OptionRead{}; }
OptionRead OptionTaken() { return OptionRead{true, std::nullopt}; }

// "--name FILE" or "--name=FILE" at args[i]. An empty or missing file name
// is a usage error.
OptionRead ReadFileOption(const std::vector<std::u16string>& args, size_t& i, const std::u16string& name,
                          std::optional<std::u16string>& into, const std::u16string& what = u"do nome de um arquivo");

RunOptions Usage(const std::u16string& text) {
  RunOptions o;
  o.action = RunOptions::Action::UsageError;
  o.error = u"fbsweep: " + text + u" (veja fbsweep --help)";
  return o;
}

OptionRead Wrong(const std::u16string& text) { return OptionRead{true, Usage(text)}; }

// "--purge-after DAYS" or "--purge-after=DAYS" at args[i]. DAYS is a whole
// number from 60 to 3650, in plain digits: a run never purges sooner than it
// always did.
OptionRead ReadPurgeAfter(const std::vector<std::u16string>& args, size_t& i, RunOptions& o) {
  const std::u16string name = u"--purge-after";
  const std::u16string& a = args[i];
  if (a != name && a.rfind(name + u"=", 0) != 0) return NotThisOption();
  if (o.purgeAfterDays) return Wrong(u"op\u00E7\u00E3o repetida: " + name);
  std::u16string text;
  if (a == name) {
    if (i + 1 >= args.size()) return Wrong(name + u" precisa de um n\u00FAmero de dias");
    text = args[++i];
  } else {
    text = a.substr(name.size() + 1);
  }
  const std::u16string range = u" (de " + support::Digits(kDefaultPurgeAfterDays, 0) + u" a " +
                               support::Digits(kLongestPurgeAfterDays, 0) + u")";
  int days = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (char16_t c : text) {
    digits = digits && c >= u'0' && c <= u'9';
    if (digits) days = days * 10 + (c - u'0');
  }
  if (!digits || days < kDefaultPurgeAfterDays || days > kLongestPurgeAfterDays) {
    return Wrong(name + u" precisa de um n\u00FAmero de dias" + range + u", n\u00E3o de " + text);
  }
  o.purgeAfterDays = days;
  return OptionTaken();
}

OptionRead ReadFileOption(const std::vector<std::u16string>& args, size_t& i, const std::u16string& name,
                          std::optional<std::u16string>& into, const std::u16string& what) {
  const std::u16string& a = args[i];
  const std::u16string joined = name + u"=";
  if (a != name && a.rfind(joined, 0) != 0) return NotThisOption();
  if (into) return Wrong(u"op\u00E7\u00E3o repetida: " + name);
  std::u16string file;
  if (a == name) {
    if (i + 1 >= args.size()) return Wrong(name + u" precisa " + what);
    if (LooksLikeSwitch(args[i + 1])) {
      return Wrong(name + u" precisa " + what + u", n\u00E3o de " + args[i + 1] + u" (um nome assim vai como " + name +
                   u"=" + args[i + 1] + u")");
    }
    file = args[++i];
  } else {
    file = a.substr(joined.size());
  }
  if (file.empty()) return Wrong(name + u" precisa " + what);
  into = file;
  return OptionTaken();
}

// The program of --busy-if is an image name as the process list shows it
// (pdv.exe): the list holds no paths, so a path could never match, and a
// name without its extension would never match either; a guard that can
// never fire must not look like one.
std::optional<RunOptions> CheckProgramName(const std::u16string& name) {
  if (name.find_first_of(u"\\/:") != std::u16string::npos) {
    return Usage(u"--busy-if precisa do nome do programa sem pasta, como pdv.exe, n\u00E3o de " + name);
  }
  if (name.find_first_of(u"*?\"<>|") != std::u16string::npos) {
    return Usage(u"--busy-if n\u00E3o aceita curingas nem os caracteres \"<>|: " + name);
  }
  const auto dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0 || dot + 1 == name.size()) {
    return Usage(u"--busy-if precisa do nome do programa com a extens\u00E3o, como pdv.exe, n\u00E3o de " + name);
  }
  return std::nullopt;
}

}  // namespace

RunOptions ParseOptions(const std::vector<std::u16string>& args) {
  RunOptions o;
  bool help = false, version = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    if (IsHelp(a) || a == u"--version") {
      bool& seen = IsHelp(a) ? help : version;
      if (seen) return Usage(u"op\u00E7\u00E3o repetida: " + a);
      seen = true;
    } else if (IsPlan(a)) {
      if (o.plan) return Usage(u"op\u00E7\u00E3o repetida: " + a);
      o.plan = true;
    } else if (a == u"--json") {
      if (o.json) return Usage(u"op\u00E7\u00E3o repetida: " + a);
      o.json = true;
    } else if (a == u"--cmtrace") {
      if (o.cmtrace) return Usage(u"op\u00E7\u00E3o repetida: " + a);
      o.cmtrace = true;
    } else if (const OptionRead read = ReadFileOption(args, i, u"--log", o.logFile); read.matched) {
      if (read.usageError) return *read.usageError;
    } else if (const OptionRead read = ReadFileOption(args, i, u"--report", o.reportFile); read.matched) {
      if (read.usageError) return *read.usageError;
    } else if (const OptionRead read = ReadFileOption(args, i, u"--busy-if", o.busyIf, u"do nome de um programa");
               read.matched) {
      if (read.usageError) return *read.usageError;
      if (auto wrong = CheckProgramName(*o.busyIf)) return *wrong;
    } else if (const OptionRead read = ReadPurgeAfter(args, i, o); read.matched) {
      if (read.usageError) return *read.usageError;
    } else {
      return Usage(u"argumento desconhecido: " + a);
    }
  }
  // Help and version answer a question; combined with anything else it is
  // not clear what was meant.
  if ((help || version) && (help + version + o.plan + o.json + o.cmtrace + o.logFile.has_value() +
                            o.reportFile.has_value() + o.busyIf.has_value() + o.purgeAfterDays.has_value()) > 1) {
    return Usage(u"--help e --version n\u00E3o se combinam com outras op\u00E7\u00F5es");
  }
  if (o.cmtrace && !o.logFile && !help && !version) return Usage(u"--cmtrace s\u00F3 vale com --log");
  if (help) o.action = RunOptions::Action::Help;
  if (version) o.action = RunOptions::Action::Version;
  return o;
}

namespace {

// A line of the exit codes' table: the code in a column six wide.
std::u16string ExitCodeLine(int code, const std::u16string& text) {
  const std::u16string digits = support::Digits(code, 0);
  return u"  " + digits + std::u16string(6 - digits.size(), u' ') + text + u"\r\n";
}

}  // namespace

std::u16string UsageText() {
  using support::Digits;
  return u"Uso: fbsweep [--plan] [--json] [--report ARQUIVO] [--log ARQUIVO [--cmtrace]]\r\n"
         u"               [--busy-if PROGRAMA] [--purge-after DIAS]\r\n"
         u"     fbsweep --help | --version\r\n"
         u"\r\n"
         u"Remove as instala\u00E7\u00F5es do servidor Firebird desta m\u00E1quina: para o\r\n"
         u"servi\u00E7o, executa o desinstalador, renomeia pastas _RT_ para _OLD, exclui\r\n"
         u"pastas _OLD com mais de " +
         Digits(kDefaultPurgeAfterDays, 0) +
         u" dias e finaliza os processos do servidor.\r\n"
         u"Sem op\u00E7\u00F5es, faz tudo isso.\r\n"
         u"\r\n"
         u"Op\u00E7\u00F5es:\r\n"
         u"  --plan, /N      Pr\u00E9via: mostra o que seria feito, sem alterar nada.\r\n"
         u"                  Cada altera\u00E7\u00E3o prevista aparece com o prefixo\r\n"
         u"                  [PLANEJADO]. Presume que o desinstalador n\u00E3o remove nada.\r\n"
         u"                  Depois lista o Firebird que permanece na m\u00E1quina.\r\n"
         u"  --json          Escreve na sa\u00EDda padr\u00E3o um relat\u00F3rio JSON (UTF-8);\r\n"
         u"                  as linhas de sempre v\u00E3o para a sa\u00EDda de erro.\r\n"
         u"  --report ARQUIVO  Grava o mesmo relat\u00F3rio JSON no ARQUIVO, inteiro ou\r\n"
         u"                  nada; as linhas continuam na sa\u00EDda padr\u00E3o.\r\n"
         u"  --log ARQUIVO   Acrescenta cada linha, com data e hora UTC, e o c\u00F3digo de\r\n"
         u"                  sa\u00EDda ao ARQUIVO (a pasta \u00E9 criada se faltar).\r\n"
         u"  --cmtrace       Com --log: grava o log no formato que os visualizadores\r\n"
         u"                  de log do Configuration Manager (CMTrace) leem.\r\n"
         u"  --busy-if PROGRAMA  Se um processo com esse nome (como pdv.exe, sem pasta)\r\n"
         u"                  estiver em execu\u00E7\u00E3o, n\u00E3o altera nada e sai com " +
         Digits(kExitAnotherRunInProgress, 0) +
         u"\r\n"
         u"                  (tentar mais tarde).\r\n"
         u"  --purge-after DIAS  Exclui as pastas _OLD s\u00F3 com mais de DIAS dias (de " +
         Digits(kDefaultPurgeAfterDays, 0) +
         u",\r\n"
         u"                  o padr\u00E3o, a " +
         Digits(kLongestPurgeAfterDays, 0) +
         u"). A pr\u00E9via e a execu\u00E7\u00E3o devem usar o\r\n"
         u"                  mesmo valor.\r\n"
         u"  --help, /?, -?, -h  Mostra este texto.\r\n"
         u"  --version       Mostra a vers\u00E3o.\r\n"
         u"\r\n"
         u"C\u00F3digos de sa\u00EDda:\r\n" +
         ExitCodeLine(0, u"execu\u00E7\u00E3o conclu\u00EDda; com --plan: nada a fazer e nenhum servidor") +
         u"        Firebird permanece\r\n" + ExitCodeLine(1, u"falha inesperada interrompeu a execu\u00E7\u00E3o") +
         ExitCodeLine(kExitUsage, u"argumentos inv\u00E1lidos; nada foi lido nem alterado") +
         ExitCodeLine(kExitPlanChanges, u"com --plan: h\u00E1 algo a fazer") +
         ExitCodeLine(kExitPlanServerRemains, u"com --plan: nada a fazer, mas permanece um servidor Firebird que o") +
         u"        fbsweep n\u00E3o remove\r\n" +
         ExitCodeLine(kExitAnotherRunInProgress,
                      u"outra execu\u00E7\u00E3o do fbsweep est\u00E1 em andamento, ou o programa de") +
         u"        --busy-if est\u00E1 em execu\u00E7\u00E3o: tentar mais tarde\r\n";
}
