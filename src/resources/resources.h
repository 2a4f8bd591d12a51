// Resource identifiers of the player, shared by the Windows resource script
// and the POSIX resource table.
#pragma once

#define IDI_SAVER 100
#define IDC_SAVER 100
#define IDD_CONFIGURE 2003
#define IDC_DESCRIPTION 101
#define IDC_NOTICE 102
#define IDS_SAVER_NAME 1
