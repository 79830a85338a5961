/* The floor under any mail filter: one that takes each message as a filter
 * must (every header field and body chunk handed over, nothing answered
 * before the end, as tarvix-scan --milter asks) and accepts it unread. What
 * Postfix carries with it against no filter is Postfix's own cost of
 * handing mail to a filter (milter_run.sh).
 *   null_milter inet:PORT@127.0.0.1 */
#include <libmilter/mfapi.h>
#include <stdio.h>

static const unsigned long kSteps = SMFIP_NR_CONN | SMFIP_NR_MAIL | SMFIP_NR_RCPT | SMFIP_NR_HDR | SMFIP_NR_EOH |
                                    SMFIP_NR_BODY | SMFIP_NOHELO | SMFIP_NOUNKNOWN | SMFIP_NODATA | SMFIP_HDR_LEADSPC;

static sfsistat Negotiate(SMFICTX *context, unsigned long actions, unsigned long steps, unsigned long unused0,
                          unsigned long unused1, unsigned long *actionsWanted, unsigned long *stepsWanted,
                          unsigned long *unused2, unsigned long *unused3) {
  (void)context, (void)actions, (void)unused0, (void)unused1;
  *actionsWanted = 0;
  *stepsWanted = steps & kSteps;
  *unused2 = *unused3 = 0;
  return SMFIS_CONTINUE;
}

static sfsistat NoReply(SMFICTX *context) {
  (void)context;
  return SMFIS_NOREPLY;
}
static sfsistat Connect(SMFICTX *context, char *host, _SOCK_ADDR *address) {
  (void)host, (void)address;
  return NoReply(context);
}
static sfsistat Envelope(SMFICTX *context, char **arguments) {
  (void)arguments;
  return NoReply(context);
}
static sfsistat Header(SMFICTX *context, char *name, char *value) {
  (void)name, (void)value;
  return NoReply(context);
}
static sfsistat Body(SMFICTX *context, unsigned char *bytes, size_t size) {
  (void)bytes, (void)size;
  return NoReply(context);
}
static sfsistat Accept(SMFICTX *context) {
  (void)context;
  return SMFIS_ACCEPT;
}

int main(int argc, char **argv) {
  struct smfiDesc callbacks = {0};
  callbacks.xxfi_name = "null";
  callbacks.xxfi_version = SMFI_VERSION;
  callbacks.xxfi_negotiate = Negotiate;
  callbacks.xxfi_connect = Connect;
  callbacks.xxfi_envfrom = Envelope;
  callbacks.xxfi_envrcpt = Envelope;
  callbacks.xxfi_header = Header;
  callbacks.xxfi_eoh = NoReply;
  callbacks.xxfi_body = Body;
  callbacks.xxfi_eom = Accept;
  if (argc != 2 || smfi_setconn(argv[1]) != MI_SUCCESS || smfi_register(callbacks) != MI_SUCCESS) {
    fprintf(stderr, "usage: null_milter SOCKET\n");
    return 2;
  }
  return smfi_main() == MI_SUCCESS ? 0 : 1;
}
