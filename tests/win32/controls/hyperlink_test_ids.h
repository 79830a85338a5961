// Ids of the hyperlink test's dialog template.
#pragma once

#define IDD_LINKS 300

#define IDC_LINK 30          // opens through the recording program
#define IDC_HOVER_LINK 31    // with the hover colour
#define IDC_BROKEN_LINK 32   // an address that nothing opens
#define IDC_CENTRED_LINK 33  // centred, with a border
#define IDC_RIGHT_LINK 34    // right-aligned, centred vertically
#define IDC_GIVEN_LINK 35    // no text; its address is set before binding
