// Ids of the framework test's dialog templates.
#pragma once

#define IDD_TEST_MAIN 200
#define IDD_TEST_OWNED 201

#define IDC_FIRST 10
#define IDC_SECOND 11
#define IDC_COMMAND 12
#define IDC_LIST 13
#define IDC_UNBOUND 14
