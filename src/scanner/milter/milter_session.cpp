#include "milter/milter_session.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "formats/header_field.h"
#include "milter/message_spool.h"

namespace {

const MilterFilter* the_filter = nullptr;

// One SMTP session and the message it is carrying.
struct Session {
  explicit Session(const std::string& folder) : Spool(folder) {}

  void NextMessage() {
    Envelope = MessageEnvelope();
    Spool.Clear();
    Failure.clear();
    SenderFields = 0;
  }

  // Keeps more of the message; the first failure is kept for its end.
  void Keep(std::string_view bytes) {
    if (Failure.empty() && !Spool.Add(bytes)) Failure = std::string("cannot keep the message: ") + std::strerror(errno);
  }

  MessageEnvelope Envelope;
  MessageSpool Spool;
  std::string Failure;
  int SenderFields = 0;     // kCheckedField written by the sender
  unsigned long Steps = 0;  // the protocol steps agreed (SMFIP_*)
};

Session* SessionOf(SMFICTX* context) { return static_cast<Session*>(smfi_getpriv(context)); }

// The steps the mail server need not wait for an answer to: nothing is
// decided before the end of the message, and each answer it waits for is a
// round trip for every header field and body chunk. Header values keep
// their leading space, so the message is put together as it was sent.
constexpr unsigned long kNoReplySteps =
    SMFIP_NR_CONN | SMFIP_NR_MAIL | SMFIP_NR_RCPT | SMFIP_NR_HDR | SMFIP_NR_EOH | SMFIP_NR_BODY;
constexpr unsigned long kStepsWanted =
    kNoReplySteps | SMFIP_NOHELO | SMFIP_NOUNKNOWN | SMFIP_NODATA | SMFIP_HDR_LEADSPC;
constexpr unsigned long kActions = SMFIF_ADDHDRS | SMFIF_CHGHDRS | SMFIF_QUARANTINE;

// What a step answers: nothing, where the mail server agreed to wait for none.
sfsistat Go(const Session* session, unsigned long step) {
  return session != nullptr && (session->Steps & step) != 0 ? SMFIS_NOREPLY : SMFIS_CONTINUE;
}

// An address without the angle brackets the mail server hands it with.
std::string Address(const char* argument) {
  std::string_view address = argument != nullptr ? argument : "";
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
    address = address.substr(1, address.size() - 2);
  return std::string(address);
}

// The mail server's queue id ("i"), when it has given one.
void TakeQueueId(SMFICTX* context, Session* session) {
  const char* id = smfi_getsymval(context, const_cast<char*>("i"));
  if (id != nullptr && *id != '\0') session->Envelope.QueueId = id;
}

// A session is made at the negotiation; a mail server that skips it gets
// one here, every step answered.
Session* MadeSession(SMFICTX* context) {
  Session* session = new Session(the_filter->SpoolFolder);
  if (smfi_setpriv(context, session) == MI_SUCCESS) return session;
  delete session;
  return nullptr;
}

sfsistat Connect(SMFICTX* context, char*, _SOCK_ADDR*) {
  Session* session = SessionOf(context);
  if (session == nullptr && (session = MadeSession(context)) == nullptr) return SMFIS_TEMPFAIL;
  return Go(session, SMFIP_NR_CONN);
}

sfsistat Negotiate(SMFICTX* context, unsigned long actions, unsigned long steps, unsigned long, unsigned long,
                   unsigned long* actionsWanted, unsigned long* stepsWanted, unsigned long* unused2,
                   unsigned long* unused3) {
  // Without the actions it may need, the filter cannot do its work.
  if ((actions & kActions) != kActions) return SMFIS_REJECT;
  Session* session = MadeSession(context);
  if (session == nullptr) return SMFIS_TEMPFAIL;
  session->Steps = steps & kStepsWanted;
  *actionsWanted = kActions;
  *stepsWanted = session->Steps;
  *unused2 = 0;
  *unused3 = 0;
  return SMFIS_CONTINUE;
}

sfsistat EnvelopeFrom(SMFICTX* context, char** arguments) {
  Session* session = SessionOf(context);
  session->NextMessage();
  session->Envelope.Sender = Address(arguments[0]);
  TakeQueueId(context, session);
  return Go(session, SMFIP_NR_MAIL);
}

sfsistat EnvelopeRecipient(SMFICTX* context, char** arguments) {
  Session* session = SessionOf(context);
  session->Envelope.Recipients.push_back(Address(arguments[0]));
  return Go(session, SMFIP_NR_RCPT);
}

sfsistat Header(SMFICTX* context, char* name, char* value) {
  Session* session = SessionOf(context);
  if (IsField(name, kCheckedField)) ++session->SenderFields;
  const char* colon = (session->Steps & SMFIP_HDR_LEADSPC) != 0 ? ":" : ": ";
  session->Keep(std::string(name) + colon + value + "\r\n");
  return Go(session, SMFIP_NR_HDR);
}

sfsistat EndOfHeader(SMFICTX* context) {
  Session* session = SessionOf(context);
  session->Keep("\r\n");
  return Go(session, SMFIP_NR_EOH);
}

sfsistat Body(SMFICTX* context, unsigned char* bytes, size_t size) {
  Session* session = SessionOf(context);
  session->Keep(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return Go(session, SMFIP_NR_BODY);
}

// Puts kCheckedField with `value` on the message, in place of any the
// sender wrote.
bool MarkMessage(SMFICTX* context, const Session& session, const std::string& value) {
  for (int index = session.SenderFields; index >= 1; --index) {
    if (smfi_chgheader(context, const_cast<char*>(kCheckedField), index, nullptr) != MI_SUCCESS) return false;
  }
  // Values keep their leading space both ways once that is agreed: the
  // mail server then writes the field as it is handed over.
  const std::string field = ((session.Steps & SMFIP_HDR_LEADSPC) != 0 ? " " : "") + value;
  return smfi_addheader(context, const_cast<char*>(kCheckedField), const_cast<char*>(field.c_str())) == MI_SUCCESS;
}

sfsistat Answer(SMFICTX* context, Session* session, const Verdict& verdict) {
  if (!verdict.Field.empty() && !MarkMessage(context, *session, verdict.Field)) return SMFIS_TEMPFAIL;
  switch (verdict.Do) {
    case Reply::Accept:
      return SMFIS_ACCEPT;
    case Reply::Discard:
      return SMFIS_DISCARD;
    case Reply::Hold:
      return smfi_quarantine(context, const_cast<char*>(verdict.Text.c_str())) == MI_SUCCESS ? SMFIS_ACCEPT
                                                                                             : SMFIS_TEMPFAIL;
    case Reply::Reject:
    case Reply::Defer:
      smfi_setreply(context, const_cast<char*>(verdict.Code.c_str()), const_cast<char*>(verdict.Status.c_str()),
                    const_cast<char*>(verdict.Text.c_str()));
      return verdict.Do == Reply::Reject ? SMFIS_REJECT : SMFIS_TEMPFAIL;
  }
  return SMFIS_TEMPFAIL;
}

sfsistat EndOfMessage(SMFICTX* context) {
  Session* session = SessionOf(context);
  TakeQueueId(context, session);
  MessageFindings findings;
  findings.FilterFailure = session->Failure;
  findings.TooLarge = session->Spool.TooLarge();
  if (findings.FilterFailure.empty() && !findings.TooLarge && !session->Spool.Scan(&findings.Report, &findings.Whole)) {
    findings.FilterFailure = std::string("cannot read the message back: ") + std::strerror(errno);
  }
  const Verdict verdict = DecideVerdict(findings, *the_filter->Settings);
  const sfsistat status = Answer(context, session, verdict);
  the_filter->Record->Message(session->Envelope, findings, verdict);
  session->NextMessage();
  return status;
}

sfsistat Abort(SMFICTX* context) {
  Session* session = SessionOf(context);
  if (session != nullptr) session->NextMessage();
  return SMFIS_CONTINUE;
}

sfsistat Close(SMFICTX* context) {
  delete SessionOf(context);
  smfi_setpriv(context, nullptr);
  return SMFIS_CONTINUE;
}

}  // namespace

smfiDesc MilterCallbacks(const MilterFilter* filter) {
  the_filter = filter;
  smfiDesc callbacks{};
  callbacks.xxfi_name = const_cast<char*>("tarvix-scan");
  callbacks.xxfi_version = SMFI_VERSION;
  // Header fields added and changed (the checked field), and hold.
  callbacks.xxfi_flags = kActions;
  callbacks.xxfi_negotiate = Negotiate;
  callbacks.xxfi_connect = Connect;
  callbacks.xxfi_envfrom = EnvelopeFrom;
  callbacks.xxfi_envrcpt = EnvelopeRecipient;
  callbacks.xxfi_header = Header;
  callbacks.xxfi_eoh = EndOfHeader;
  callbacks.xxfi_body = Body;
  callbacks.xxfi_eom = EndOfMessage;
  callbacks.xxfi_abort = Abort;
  callbacks.xxfi_close = Close;
  return callbacks;
}
