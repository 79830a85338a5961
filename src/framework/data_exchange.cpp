/*
 * Thin calls on the dialog's handle; binding subclasses the control found by its id.
 */
#include "data_exchange.h"

#include "wnd.h"

void CDataExchange::BindControl(int id, CWnd& control) { control.SubclassWindow(GetDlgItem(Dialog, id)); }

void CDataExchange::ExchangeText(int id, const std::string& text) { SetDlgItemTextA(Dialog, id, text.c_str()); }
