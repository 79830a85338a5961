/*
 * Shows LinkErrorText's message for a failed open in a modal message box.
 */
#include "link_error.h"

#include "controls/link_error_text.h"
#include "framework/message_box.h"

void ReportLinkError(int code) { AfxMessageBox(LinkErrorText(code).c_str(), MB_OK | MB_ICONEXCLAMATION); }
