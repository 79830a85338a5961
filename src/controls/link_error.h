// Telling the user why a link could not be opened.
#pragma once

// Shows the text for `code` (see LinkErrorText) in the application's message
// box with OK and the exclamation icon, and returns when it is closed.
void ReportLinkError(int code);
