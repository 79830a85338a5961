// A push button.
#pragma once

#include "wnd.h"

class CButton : public CWnd {};
