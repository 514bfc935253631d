// show, pull and push: the commands that read or write a document file.
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/Messages.h"
#include "base/FileIO.h"
#include "cli/ChainPrinting.h"
#include "cli/CommandContext.h"
#include "cli/DocumentReading.h"
#include "cli/ExitStatus.h"
#include "cli/FleetCommands.h"
#include "cli/JsonOutput.h"
#include "cli/Operands.h"
#include "model/DocumentFile.h"
#include "proto/FirewallDiff.h"
#include "proto/Vocabulary.h"
#include "ui/CCorvaneDoc.h"

// Works in two steps with messages of their own: fetching the bytes, then parsing them. The raw
// bytes go back to the caller as well, which lets RunPush parse them again for each host.
bool ReadDocumentFile(const CommandContext& ctx, const std::string& path,
                      std::vector<uint8_t>& bytes, std::string& host, CMasqData& data) {
  std::string why;
  switch (ReadWholeFile(path, bytes, why)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      // This case sets its own reason and then falls through, so a missing file and a failed read
      // share one report.
      why = path + ": " + std::strerror(ENOENT);
      [[fallthrough]];
    case FileRead::kFailed:
      ReportError(msg::kFailedToOpen);
      ctx.err << why << '\n';
      return false;
  }
  switch (ReadDocumentBytes(bytes, host, data)) {
    case DocumentReadResult::kOk:
      return true;
    case DocumentReadResult::kWrongSignature:
      ReportError(msg::kIncorrectData, FileNameOf(path), MsgStyle::OkStop);
      return false;
    case DocumentReadResult::kEndsEarly:
      // Leaves the switch for the general format message below; only a wrong signature is reported
      // with the file's name.
      break;
  }
  ReportError(msg::kUnexpectedFormat);
  return false;
}

namespace {
// Uploads the stored firewall to one host; the file is read afresh into the
// host's own state, which belongs to its session.
// The exit status for this host.
int PushTo(CommandContext& ctx, const std::string& host, const std::vector<uint8_t>& bytes,
           const Identity& id) {
  GatewaySession session(host, id, ctx.Session());
  std::string storedHost;
  // The document is parsed straight into the session's data, which Upload then works on. Parsing
  // stands first in the condition, so bytes that cannot be read cause no connection.
  if (ReadDocumentBytes(bytes, storedHost, session.Data()) != DocumentReadResult::kOk ||
      !session.Open())
    return exitstatus::kFailed;
  // A failed upload takes its status from the session and not a plain kFailed; RunPush hands it on
  // to the shell if it is the first failure.
  if (!session.Data().Upload()) return session.FailedChangeStatus();
  return session.Close() ? exitstatus::kSuccess : exitstatus::kFailed;
}

// What the push would change on host, one line per difference after the
// host's name; false when the gateway's firewall could not be had.
bool ShowPushDiff(CommandContext& ctx, const std::string& host, const std::vector<uint8_t>& bytes,
                  const Identity& id) {
  // Kept apart from the session's data, which DownloadAll uses for the gateway's own firewall; the
  // comparison needs both.
  CMasqData stored;
  std::string storedHost;
  if (ReadDocumentBytes(bytes, storedHost, stored) != DocumentReadResult::kOk) return false;
  GatewaySession session(host, id, ctx.Session());
  if (!session.Open() || !session.Data().DownloadAll()) return false;
  // Copied out before the session closes, so the comparison and printing below need no connection.
  const FirewallState live = session.Data().State();
  if (!session.Close()) return false;
  const FirewallDiff diff = DiffFirewalls(live, stored.State());
  for (const DiffLine& line : DiffLines(diff))
    ctx.out << host << ": " << line.mark << ' ' << line.text << '\n';
  if (diff.Empty()) ctx.out << host << ": no difference\n";
  return true;
}
}  // namespace

int RunShow(CommandContext& ctx) {
  const std::string& path = ctx.args.operands[0];
  std::vector<uint8_t> bytes;
  std::string host;
  CMasqData data;
  if (!ReadDocumentFile(ctx, path, bytes, host, data)) return exitstatus::kFailed;
  if (ctx.format == OutputFormat::kJson)
    clijson::Print(ctx.out, clijson::Firewall(host, data, chain::kOrder));
  else
    PrintFirewall(ctx.out, host, data, chain::kOrder);
  return exitstatus::kSuccess;
}

int RunPull(CommandContext& ctx) {
  const std::string& host = ctx.args.operands[0];
  const std::string& path = ctx.args.operands[1];
  if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;
  GatewaySession session(host, *id, ctx.Session());
  if (!session.Open() || !session.Data().DownloadAll()) return exitstatus::kFailed;
  // The result is held back until the file is written: a completed download is saved even if the
  // session ends badly, and the command still returns kFailed.
  const bool ended = session.Close();
  std::string why;
  if (!WriteFileAtomically(path, AsChars(WriteDocumentBytes(host, session.Data())), why)) {
    ReportError(msg::kFailedToSave);
    if (!why.empty()) ctx.err << why << '\n';
    return exitstatus::kFailed;
  }
  if (!ended) return exitstatus::kFailed;
  ctx.Succeeded(host + ": saved to " + path);
  return exitstatus::kSuccess;
}

int RunPush(CommandContext& ctx) {
  if (IsFleetRun(ctx)) return RunFleetPush(ctx);
  const std::string& path = ctx.args.operands[0];
  std::vector<uint8_t> bytes;
  std::string storedHost;
  {
    // Serves only to validate the file, so its error messages appear once and before a host is
    // contacted. The parsed data is then discarded, as each session parses bytes for itself.
    CMasqData check;
    if (!ReadDocumentFile(ctx, path, bytes, storedHost, check)) return exitstatus::kFailed;
  }
  std::vector<std::string> hosts(ctx.args.operands.begin() + 1, ctx.args.operands.end());
  if (hosts.empty()) {
    if (storedHost.empty())
      return ctx.UsageError("the file names no host: give the hosts to push to");
    // With no hosts on the command line the push goes to the one stored in the file, which for a
    // file written by RunPull is the host it was pulled from.
    hosts.push_back(storedHost);
  }
  // All names are checked before the first upload, so a mistyped third host does not leave the
  // first two already changed.
  for (const std::string& host : hosts)
    if (const std::string bad = CheckHostName(host); !bad.empty()) return ctx.UsageError(bad);
  const Identity* id = ctx.RequireIdentity();
  if (!id) return exitstatus::kUsage;

  // Keeps the first failure only: if three hosts end with 0, 3 and 1, the command returns 3, yet
  // all three were tried.
  int status = exitstatus::kSuccess;
  for (const std::string& host : hosts) {
    if (ctx.args.showDiff || ctx.args.dryRun) {
      // If the difference cannot be shown, this host gets no upload, but the loop goes on with the
      // next one.
      if (!ShowPushDiff(ctx, host, bytes, *id)) {
        ctx.out << host << ": failed" << std::endl;
        if (status == exitstatus::kSuccess) status = exitstatus::kFailed;
        continue;
      }
      // --dry-run shows the difference even without --diff, then skips the upload and leaves the
      // status as it was.
      if (ctx.args.dryRun) {
        ctx.out << host << ": not uploaded (--dry-run)" << std::endl;
        continue;
      }
    }
    // Opens a session of its own; the one used for the difference is already closed by now.
    const int pushed = PushTo(ctx, host, bytes, *id);
    // std::endl flushes, so each host's result is visible before the work on the next host begins.
    ctx.out << host << ": " << (pushed == exitstatus::kSuccess ? "uploaded" : "failed") << std::endl;
    // The first host's failure sets the status.
    if (status == exitstatus::kSuccess) status = pushed;
  }
  return status;
}
