// A static control. Classes derived from it (the hyperlink) add their own
// message map and PreSubclassWindow.
#pragma once

#include "wnd.h"

class CStatic : public CWnd {};
