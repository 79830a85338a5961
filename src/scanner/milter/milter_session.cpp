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
  int SenderFields = 0;  // kCheckedField written by the sender
};

Session* SessionOf(SMFICTX* context) { return static_cast<Session*>(smfi_getpriv(context)); }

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

sfsistat Connect(SMFICTX* context, char*, _SOCK_ADDR*) {
  Session* session = new Session(the_filter->SpoolFolder);
  if (smfi_setpriv(context, session) == MI_SUCCESS) return SMFIS_CONTINUE;
  delete session;
  return SMFIS_TEMPFAIL;
}

sfsistat EnvelopeFrom(SMFICTX* context, char** arguments) {
  Session* session = SessionOf(context);
  session->NextMessage();
  session->Envelope.Sender = Address(arguments[0]);
  TakeQueueId(context, session);
  return SMFIS_CONTINUE;
}

sfsistat EnvelopeRecipient(SMFICTX* context, char** arguments) {
  SessionOf(context)->Envelope.Recipients.push_back(Address(arguments[0]));
  return SMFIS_CONTINUE;
}

sfsistat Header(SMFICTX* context, char* name, char* value) {
  Session* session = SessionOf(context);
  if (IsField(name, kCheckedField)) ++session->SenderFields;
  session->Keep(std::string(name) + ": " + value + "\r\n");
  return SMFIS_CONTINUE;
}

sfsistat EndOfHeader(SMFICTX* context) {
  SessionOf(context)->Keep("\r\n");
  return SMFIS_CONTINUE;
}

sfsistat Body(SMFICTX* context, unsigned char* bytes, size_t size) {
  SessionOf(context)->Keep(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return SMFIS_CONTINUE;
}

// Puts kCheckedField with `value` on the message, in place of any the
// sender wrote.
bool MarkMessage(SMFICTX* context, int senderFields, const std::string& value) {
  for (int index = senderFields; index >= 1; --index) {
    if (smfi_chgheader(context, const_cast<char*>(kCheckedField), index, nullptr) != MI_SUCCESS) return false;
  }
  return smfi_addheader(context, const_cast<char*>(kCheckedField), const_cast<char*>(value.c_str())) == MI_SUCCESS;
}

sfsistat Answer(SMFICTX* context, Session* session, const Verdict& verdict) {
  if (!verdict.Field.empty() && !MarkMessage(context, session->SenderFields, verdict.Field)) return SMFIS_TEMPFAIL;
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
  callbacks.xxfi_flags = SMFIF_ADDHDRS | SMFIF_CHGHDRS | SMFIF_QUARANTINE;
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
